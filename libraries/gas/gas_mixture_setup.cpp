// Registration of a mixture gas with laws of its own derived from its species: the equation of
// state on the mixing rules with its pseudo-critical point, cp ranges on the merged bounds of
// the species, transport domains, and for a mixture with a species of an old data form,
// transport laws fitted once to the mixing rules.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gas_internal.h"
#include "kormemory.h"
#include "kormessage.h"
#include "matrix_utils.h"
#include "splines.h"

namespace {

// Fractions at or below this count as absent. The tests are written as !(x > kNegligible), so a
// NaN fraction is skipped as well.
constexpr double kNegligible = 1e-15;
constexpr double kFitPressure = 101300;
constexpr int kFitPoints = 30;

// The span of a law's bounds; a species without laws of its own has the empty span [0, 0].
void Span(const double* bounds, int rangeCount, double* lo, double* hi) {
  // A range count includes the two end blocks outside the bounds, so n ranges give a count of n +
  // 2 and n + 1 bounds, the last at index count - 2. One range means a count of 3 and bounds[0]
  // and bounds[1]. The empty span [0, 0] pulls Tmax down to 0 in IntersectDomains, which then
  // refuses the mixture.
  if (!bounds || rangeCount < 3) {
    *lo = *hi = 0;
    return;
  }
  *lo = bounds[0];
  *hi = bounds[rangeCount - 2];
}

// Format strings for IntersectDomains. Their conversions must keep the order of its two print
// calls: temperature, species, temperature, species for none, and mixture, Tmin, Tmax for domain.
struct DomainTexts {
  const char* none;
  const char* domain;
};

// Intersection of the species domains given by domainOf(species record): the first species
// always, the others with a mass fraction above 1e-15. 0, or 2 after the message of an empty
// intersection.
template <class DomainOf>
int IntersectDomains(const GasMixture* m, int mixture, const DomainTexts& texts, bool printDomain,
                     double* Tmin, double* Tmax, DomainOf domainOf) {
  // The first species seeds the result without a test of its fraction, so it narrows the domain
  // even when it is hardly present.
  domainOf(m->species[0], Tmin, Tmax);
  int lowSpecies = m->species[0], highSpecies = m->species[0];
  for (int i = 1; i < m->nSpecies; ++i) {
    if (!(m->massFractions[i] > kNegligible)) continue;
    double lo = 0, hi = 0;
    domainOf(m->species[i], &lo, &hi);
    // The bounds only tighten: [200, 6000] with [300, 1000] becomes [300, 1000]. The species that
    // set each limit is remembered for the message, and on a tie the earlier one stays.
    if (lo > *Tmin) *Tmin = lo, lowSpecies = m->species[i];
    if (hi < *Tmax) *Tmax = hi, highSpecies = m->species[i];
  }
  // Domains that merely touch are refused too: [200, 300] and [300, 1000] leave Tmin = Tmax = 300.
  if (*Tmin >= *Tmax) {
    KorFprintf(stderr, texts.none, *Tmin, lowSpecies, *Tmax, highSpecies);
    return 2;
  }
  if (printDomain) KorFprintf(stdout, texts.domain, mixture, *Tmin, *Tmax);
  return 0;
}

// The EOS parameter array of a mixture: its eosind and M, the pseudo-critical point of the
// mixed constants, the mole-fraction acentric factor, the domain and the per-gas constant.
void MixtureEosData(const TpGas* gas, int eosind, double Tmin, double Tmax, double extra,
                    double* data) {
  // Needs the mixture record, r and M to be filled already, which
  // yeb_register_mixture_composition_ does.
  const GasMixture* m = gas->mixture;
  const int n = m->nSpecies;
  double Tc = 0, pc = 0, omega = 0;
  // A perfect gas keeps zeros for the critical point and the acentric factor.
  if (eosind != EOSIND_PERFECT) {
    const double a = MixtureA(m->massFractions, m->species, &n);
    const double b = MixtureB(m->massFractions, m->species, &n);
    const double r = *gas->gasConstant;
    // SetGasEosConstants takes a critical point rather than a and b, so the mixed constants are
    // converted into the Tc and pc from which it recovers them. a and b are mixed by mass fraction
    // because they go with the specific constant r; the acentric factor uses mole fractions.
    Tc = MixturePseudoTc(&a, &b, &r, &eosind);
    pc = MixturePseudoPc(&a, &b, &r, &eosind);
    omega = MixtureAcentric(m->moleFractions, m->species, &n);
  }
  // The order is that of the 8-value parameter record that SetGasEosConstants reads.
  const double values[8] = {double(eosind), *gas->molarMass, Tc, pc, omega, Tmin, Tmax, extra};
  std::memcpy(data, values, sizeof values);
}

// The bound arrays of the species with a mole fraction above 1e-15, merged over [Tmin, Tmax].
std::vector<double> MergedSpeciesBounds(const GasMixture* m, double Tmin, double Tmax,
                                        const double* (*bounds)(const TpGas*),
                                        int (*count)(const TpGas*)) {
  std::vector<int> counts;
  std::vector<const double*> arrays;
  for (int i = 0; i < m->nSpecies; ++i) {
    if (!(m->moleFractions[i] > kNegligible)) continue;
    const TpGas* s = GetTpGas(m->species[i]);
    // The two vectors run in parallel, one entry per species kept. A species without ranges has a
    // count of -1 here, so MergeRangeBounds never reads its array.
    counts.push_back(count(s));
    arrays.push_back(bounds(s));
  }
  int merged = 0;
  double* list = nullptr;
  const int n = static_cast<int>(counts.size());
  MergeRangeBounds(counts.data(), arrays.data(), &n, &Tmin, &Tmax, &merged, &list);
  std::vector<double> result(list, list + merged);
  // MergeRangeBounds hands over its storage, so the list is copied first and then released here.
  std::free(list);
  return result;
}

// A range array over the bounds with blocks of zeros.
std::vector<double> ZeroTransportRanges(const std::vector<double>& bounds) {
  // Bounds {200, 1000, 6000} give 2, the three bounds and two blocks of zeros.
  std::vector<double> data{double(bounds.size() - 1)};
  data.insert(data.end(), bounds.begin(), bounds.end());
  data.resize(data.size() + (bounds.size() - 1) * kTransportBlockSize, 0.0);
  return data;
}

}  // namespace

int MixtureEosDomain(int* eosind, double* Tmin, double* Tmax, const int* mixture) {
  const GasMixture* m = GetGasMixture(mixture);
  *eosind = GetTpGas(m->species[0])->eosind;
  for (int i = 1; i < m->nSpecies; ++i) {
    if (!(m->massFractions[i] > kNegligible)) continue;
    // Species with a negligible mass fraction may differ, but the first species always sets the
    // equation of state, whatever its fraction.
    if (GetTpGas(m->species[i])->eosind != *eosind) {
      KorFprintf(stderr,
                 "\nAll species in the mixture should have the same equation of state, which is "
                 "not the case for species #%d with index %d.\n",
                 i + 1, m->species[i]);
      return 2;
    }
  }
  const DomainTexts texts{
      "\nThere is no intersection of validity domain for equation of state: higher minimal "
      "temperature = %.3f (in species #%d), lower maximal temperature = %.3f (in species "
      "#%d).\n",
      "\nValidity domain for equation of state for mixture with index %d: [Tmin = %.3f K ; "
      "Tmax = %.3f K]"};
  // The domain is printed only for the cubic equations; an empty intersection is reported for
  // every kind.
  return IntersectDomains(m, *mixture, texts, *eosind >= EOSIND_VDW && *eosind <= EOSIND_PR, Tmin,
                          Tmax, [](int s, double* lo, double* hi) {
                            const TpGas* g = GetTpGas(s);
                            *lo = g->eosTmin;
                            *hi = g->eosTmax;
                          });
}

int MixtureCpDomain(double* Tmin, double* Tmax, const int* mixture) {
  const DomainTexts texts{
      "\nThere is no intersection of validity domain for Cp, h and s: higher minimal "
      "temperature = %.3f (in species #%d), lower maximal temperature = %.3f (in species "
      "#%d).\n",
      "\nValidity domain for Cp, h and s for mixture with index %d: [Tmin = %.3f K ; Tmax = "
      "%.3f K]"};
  return IntersectDomains(GetGasMixture(mixture), *mixture, texts, true, Tmin, Tmax,
                          [](int s, double* lo, double* hi) {
                            // GetGasCpDomain also delivers a middle temperature, which the
                            // intersection does not use.
                            double middle = 0;
                            GetGasCpDomain(lo, hi, &middle, s);
                          });
}

int MixtureMuDomain(double* Tmin, double* Tmax, const int* mixture) {
  const DomainTexts texts{
      "\nThere is no intersection of validity domain for mu: higher minimal temperature = %.3f "
      "(in species #%d), lower maximal temperature = %.3f (in species #%d).\n",
      "\nValidity domain for mu for mixture with index %d: [Tmin = %.3f K ; Tmax = %.3f K]"};
  return IntersectDomains(GetGasMixture(mixture), *mixture, texts, true, Tmin, Tmax,
                          [](int s, double* lo, double* hi) {
                            const TpGas* g = GetTpGas(s);
                            Span(g->muBounds, g->muRangeCount, lo, hi);
                          });
}

int MixtureLambdaDomain(double* Tmin, double* Tmax, const int* mixture) {
  const DomainTexts texts{
      "\nThere is no intersection of validity domain for lambda: higher minimal temperature = "
      "%.3f (in species #%d), lower maximal temperature = %.3f (in species #%d).\n",
      "\nValidity domain for lambda for mixture with index %d: [Tmin = %.3f K ; Tmax = %.3f K]"};
  return IntersectDomains(GetGasMixture(mixture), *mixture, texts, true, Tmin, Tmax,
                          [](int s, double* lo, double* hi) {
                            const TpGas* g = GetTpGas(s);
                            Span(g->lamBounds, g->lamRangeCount, lo, hi);
                          });
}

void MergeRangeBounds(const int* counts, const double* const* bounds, const int* n,
                      const double* Tmin, const double* Tmax, int* count, double** merged) {
  // Starting from both limits guarantees at least two entries, hence at least one range, even if
  // no species bound falls inside.
  std::vector<double> list{*Tmin, *Tmax};
  for (int i = 0; i < *n; ++i)
    for (int k = 0; k < counts[i]; ++k) {
      const double t = bounds[i][k];
      if (t < *Tmin || t > *Tmax) continue;
      // Duplicates are found by exact equality, which also drops bounds equal to Tmin or Tmax. Two
      // nearly equal bounds both stay and enclose a very narrow range.
      if (std::find(list.begin(), list.end(), t) != list.end()) continue;
      // After the tests above, t lies strictly between the limits, so the search always stops at a
      // larger entry and the order is kept. {200, 1000, 6000} and {300, 1000, 5000} over [200,
      // 6000] merge to 200, 300, 1000, 5000, 6000.
      list.insert(std::find_if(list.begin() + 1, list.end(), [t](double x) { return x > t; }), t);
    }
  *count = static_cast<int>(list.size());
  *merged = static_cast<double*>(KorMalloc(sizeof(double) * list.size(), "MergeRangeBounds"));
  std::copy(list.begin(), list.end(), *merged);
}

int SetObsoleteMixtureProps(const int* mixture) {
  TpGas* gas = GetTpGas(*mixture);
  GAS_ASSERT(gas->gasTypeFlag == TPGAS_MIXT_PN_OBSOLETE_V1500 ||
             gas->gasTypeFlag == TPGAS_MIXT_GM_OBSOLETE_V1500);
  int eosind = 0;
  double eosMin = 0, eosMax = 0, cpMin = 0, cpMax = 0, Tmin = 0, Tmax = 0, lamMin = 0, lamMax = 0;
  // All four domains are evaluated before the refusal, so the user sees every conflict in one run.
  // Up to that return nothing has been written to the gas record.
  int result = MixtureEosDomain(&eosind, &eosMin, &eosMax, mixture);
  result = std::max(result, MixtureCpDomain(&cpMin, &cpMax, mixture));
  result = std::max(result, MixtureMuDomain(&Tmin, &Tmax, mixture));
  result = std::max(result, MixtureLambdaDomain(&lamMin, &lamMax, mixture));
  if (result == 2) return 2;

  double eos[8];
  MixtureEosData(gas, eosind, eosMin, eosMax, 1e15 - 1, eos);
  const GasMixture* m = gas->mixture;
  if (eosind != EOSIND_PERFECT) {
    for (int i = 1; i < m->nSpecies; ++i) {
      // Compares each species after the first with twice the pseudo-critical temperature: for
      // eos[2] = 150 the warning comes from 300 upwards. The first match ends the loop, and the
      // warning does not change the result.
      if (GetTpGas(m->species[i])->eosConstants[3] < 2 * eos[2]) continue;
      KorFprintf(stderr,
                 "Mixture index %d does mix gas species having really different critical "
                 "temperature\n",
                 *mixture);
      KorFprintf(stderr,
                 "This could lead to trouble in computed mixture properties and/or slow down "
                 "drastically computations time.\n");
      KorFprintf(stderr, "This warning will not be again displayed.\n");
      KorFprintf(stderr, "\nWarning in %s instance %d (gas index = %d).\n", gas->submodelName,
                 gas->instance, *mixture);
      break;
    }
  }
  SetGasEosConstants(eos, *mixture);

  // Transport laws fitted to the mixing rules on the viscosity domain.
  const double Tmid = (Tmin + Tmax) / 2, p = kFitPressure;
  const int n = m->nSpecies, points = kFitPoints, extrapolate = 1;
  double Tk[kFitPoints], muK[kFitPoints], lamK[kFitPoints], d[kFitPoints], y[kFitPoints],
      z[kFitPoints];
  for (int k = 0; k < kFitPoints; ++k) {
    // The step divides by the number of points, so the last sample lies one step below Tmax. Over
    // [200, 1100] the samples run from 200 to 1070 in steps of 30, and Tmid = 650 falls on sample
    // 15.
    Tk[k] = Tmin + k * (Tmax - Tmin) / kFitPoints;
    muK[k] = MixtureMu(&p, &Tk[k], m->moleFractions, m->species, &n, mixture);
    lamK[k] = MixtureLambda(&p, &Tk[k], m->moleFractions, m->species, &n, mixture);
  }
  int pos = -2;
  const double muRef = linter1d(&Tmid, Tk, muK, &points, &pos, &extrapolate);
  // The first lookup may have changed pos, so it is reset and the second starts under the same
  // conditions.
  pos = -2;
  const double lamRef = linter1d(&Tmid, Tk, lamK, &points, &pos, &extrapolate);
  for (int k = 0; k < kFitPoints; ++k) {
    // The fits are made in the distance from Tmid and relative to the value there. Viscosity is
    // fitted as the log10 of its ratio and conductivity as the plain ratio, so the two sets of
    // coefficients are not interchangeable.
    d[k] = Tk[k] - Tmid;
    y[k] = std::log10(muK[k] / muRef);
    z[k] = lamK[k] / lamRef;
  }
  int muStatus = 0, lamStatus = 0;
  double* muFit = polyfit(d, y, kFitPoints, 2, &muStatus);
  double* lamFit = polyfit(d, z, kFitPoints, 2, &lamStatus);
  auto usable = [](const double* c, int status) {
    // The null test must come first, since the coefficients are read after it.
    return c && status == 0 && std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
  };
  // The starting values are the neutral laws: a log10 ratio of 0 and a ratio of 1 both give back
  // the reference value. The last entry is the temperature the polynomials are centred on.
  double muLaw[kOldLawSize] = {muRef, 0, 0, 0, Tmid};
  double lamLaw[kOldLawSize] = {lamRef, 1, 0, 0, Tmid};
  // Both fits are taken or neither: if one fails, both properties stay constant.
  if (usable(muFit, muStatus) && usable(lamFit, lamStatus)) {
    for (int j = 0; j < 3; ++j) {
      muLaw[1 + j] = muFit[j];
      lamLaw[1 + j] = lamFit[j];
    }
  } else {
    // No fit: the laws keep the reference values at every temperature.
    KorFprintf(stderr,
               "\nThe viscosity and conductivity laws of mixture %d could not be fitted: they "
               "are kept constant at their values at %.3f K.\n",
               *mixture, Tmid);
    // Only the return value reports the failure; the constant laws and the cp ranges below are
    // still installed.
    result = 2;
  }
  // The caller owns the arrays from polyfit, and freeing a null result does nothing.
  std::free(muFit);
  std::free(lamFit);
  SetGasOldLaws(gas, Tmin, Tmax, muLaw, lamLaw);

  // cp: two ranges spanning the species' domains, blocks mixed by mole fraction.
  double lo = 0, hi = 0, mid = 0;
  GetGasCpDomain(&lo, &hi, &mid, m->species[0]);
  for (int i = 1; i < n; ++i) {
    if (!(m->moleFractions[i] > kNegligible)) continue;
    double t1 = 0, t2 = 0, t3 = 0;
    GetGasCpDomain(&t1, &t2, &t3, m->species[i]);
    // Unlike the intersection tested earlier, this span is the union of the species' spans, split
    // at the highest middle. {200, 1000, 6000} and {300, 1200, 5000} give 200, 1200, 6000.
    lo = std::min(lo, t1);
    hi = std::max(hi, t2);
    mid = std::max(mid, t3);
  }
  // Holds the range count, three bounds and two blocks, with the blocks starting at zero for the
  // sums below. The first begins at index 4, the second at 4 + kNasaBlockSize.
  double data[1 + 3 + 2 * kNasaBlockSize] = {2, lo, mid, hi};
  for (int i = 0; i < n; ++i) {
    const double x = m->moleFractions[i];
    if (!(x > kNegligible)) continue;
    const TpGas* s = GetTpGas(m->species[i]);
    if (s->cpRangeCount == 0) continue;
    const bool mixtureSpecies = s->gasTypeFlag == TPGAS_MIXT_PN_OBSOLETE_V1500 ||
                                s->gasTypeFlag == TPGAS_MIXT_GM_OBSOLETE_V1500;
    const double* first = s->cpBlocks[1];
    // Block 0 is the end block below the first bound, so block 1 is the first real range. For a
    // species that is itself such a mixture, the second block is its last real range, at
    // cpRangeCount - 2; for other species it is block 2.
    const double* second = s->cpBlocks[mixtureSpecies ? s->cpRangeCount - 2 : 2];
    for (int j = 0; j < kNasaBlockSize; ++j) {
      data[4 + j] += x * first[j];
      data[4 + kNasaBlockSize + j] += x * second[j];
    }
  }
  SetGasCpRanges(data, 1, *mixture);
  gas->dataForm = 2;
  return result;
}

int yeb_register_mixture_(const double* massFractions, const int32_t* species, const int* n,
                          const int* mixture) {
  // Must run first, because everything below reads the species, fractions, r and M that it stores.
  int result = yeb_register_mixture_composition_(massFractions, species, n, mixture);
  if (result == 2) return 2;
  TpGas* gas = GetTpGas(*mixture);
  const int kind = gas->gasTypeFlag;
  if (kind == TPGAS_MIXT_PN_OBSOLETE_V1500 || kind == TPGAS_MIXT_GM_OBSOLETE_V1500)
    return std::max(result, SetObsoleteMixtureProps(mixture));
  if (kind == TPGAS_MIXT_PN_SIMP || kind == TPGAS_MIXT_GM_SIMP) {
    // These kinds get no equation of state, cp or transport laws of their own, so registration
    // ends here.
    gas->eosind = EOSIND_UNUSED;
    return result;
  }

  int eosind = 0;
  double Tmin = 0, Tmax = 0;
  // Tmin and Tmax are reused for each law in turn: every domain call overwrites them, and the
  // ranges built after it must use them before the next call.
  if (MixtureEosDomain(&eosind, &Tmin, &Tmax, mixture) == 2) return 2;
  const GasMixture* m = gas->mixture;
  const int count = m->nSpecies;
  double eos[8];
  MixtureEosData(gas, eosind, Tmin, Tmax,
                 MixtureExtraConstant(m->moleFractions, m->species, &count), eos);
  SetGasEosConstants(eos, *mixture);

  // cp blocks: on each merged range the mole-fraction sum of the species' blocks in force at
  // its middle.
  if (MixtureCpDomain(&Tmin, &Tmax, mixture) == 2) return 2;
  const std::vector<double> bounds = MergedSpeciesBounds(
      m, Tmin, Tmax, [](const TpGas* s) -> const double* { return s->cpBounds; },
      [](const TpGas* s) { return s->cpRangeCount - 1; });
  const int ranges = static_cast<int>(bounds.size()) - 1;
  std::vector<double> cp{double(ranges)};
  cp.insert(cp.end(), bounds.begin(), bounds.end());
  for (int l = 0; l < ranges; ++l) {
    // No bound of a species that entered the merge lies inside a merged range, so one block of
    // that species holds across it. The middle picks that block without depending on which side a
    // bound belongs to.
    const double Tmid = (bounds[l] + bounds[l + 1]) / 2;
    double block[kNasaBlockSize] = {};
    for (int i = 0; i < count; ++i) {
      // A species without cp laws of its own (a simple mixture) has a negligible fraction here.
      if (GetTpGas(m->species[i])->cpRangeCount == 0) continue;
      double* speciesBlock = nullptr;
      const int s = m->species[i];
      yeb_get_cp_range_(&Tmid, &speciesBlock, &s);
      // cp/R is a molar quantity and linear in the coefficients, so mole fractions are the right
      // weights. An a3 of 3.5 at 0.79 and 3.6 at 0.21 gives 3.521.
      for (int j = 0; j < kNasaBlockSize; ++j) block[j] += m->moleFractions[i] * speciesBlock[j];
    }
    cp.insert(cp.end(), block, block + kNasaBlockSize);
  }
  // End mode 2 extends cp quadratically beyond the outer bounds, whereas SetObsoleteMixtureProps
  // uses linear ends.
  SetGasCpRanges(cp.data(), 2, *mixture);

  // Viscosity and conductivity come from the mixing rules; their ranges carry the domains.
  if (MixtureMuDomain(&Tmin, &Tmax, mixture) == 2) return 2;
  // The temporary vector lives until the end of the full expression, so the pointer from data()
  // stays valid during the call. Storing that pointer for later use would leave it dangling.
  SetGasMuRanges(ZeroTransportRanges(
                     MergedSpeciesBounds(
                         m, Tmin, Tmax, [](const TpGas* s) -> const double* { return s->muBounds; },
                         [](const TpGas* s) { return s->muRangeCount - 1; }))
                     .data(),
                 *mixture);
  if (MixtureLambdaDomain(&Tmin, &Tmax, mixture) == 2) return 2;
  SetGasLambdaRanges(
      ZeroTransportRanges(MergedSpeciesBounds(
                              m, Tmin, Tmax,
                              [](const TpGas* s) -> const double* { return s->lamBounds; },
                              [](const TpGas* s) { return s->lamRangeCount - 1; }))
          .data(),
      *mixture);
  // Still the code from the composition step, so its warning value of 1 reaches the caller.
  return result;
}
