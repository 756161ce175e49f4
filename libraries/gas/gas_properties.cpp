// State properties of a gas at (p, T), dispatched on its kind: own laws (NASA ranges with a
// perfect-gas or cubic equation of state), user functions, a two-phase fluid, fitted mixtures,
// and mass-fraction sums over the species of a simple mixture; a liquid phase attached to a
// mixture is added in by mass fraction.
#include <cmath>

#include "gas_internal.h"
#include "thermohydraulic.h"
#include "twophase.h"

namespace {

// The liquid phase of a mixture as the state record of the mixture describes it.
struct LiquidPhase {
  // False in a default record, which LiquidOf returns whenever a condition fails. Callers test it
  // before they use the fractions, and the defaults 1 and 0 stand for gas alone.
  bool active = false;
  double wg = 1, wl = 0;  // mass fractions of the gas and of the liquid
  double p = 0, t = 0;    // Pa, degC
  int fi = 0;             // thermal-hydraulic fluid
  // Index of the liquid phase within the arrays of the mixture; ThermoProperty uses it to pick the
  // enthalpy or entropy offset, so it is meaningful only while active is true.
  int k = -1;
  const GasMixture* mixture = nullptr;

  // A thermal-hydraulic entry at (p, t, fi); the entries may write their arguments.
  double Th(double (*f)(double*, double*, int*)) const {
    double pc = p, tc = t;
    int f2 = fi;
    return f(&pc, &tc, &f2);
  }
};

// kinds 10 to 15 carry a liquid phase, and kind 3 as well for viscosity and conductivity.
// Without a state record there are no fractions, hence no liquid.
LiquidPhase LiquidOf(const TpGas* gas, double p, double T, bool transport) {
  LiquidPhase l;
  const int kind = gas->gasTypeFlag;
  if (!((kind >= TPGAS_MIXT_PN && kind <= TPGAS_MIXT_GM_OBSOLETE_V1500) ||
        (transport && kind == TPGAS_HOMO)))
    return l;
  const GasMixture* m = gas->mixture;
  // The tests run in this order because each pointer must be known before it is read. The flag
  // must equal 1 exactly, and GasPhaseOnly relies on this line when it sets the flag to 0.
  if (!m || m->liquidOn != 1 || !m->gmState || m->liquidSpecies < 0 || !m->liquidFluids) return l;
  const GasGmState* gm = m->gmState;
  const int k = m->liquidSpecies;
  if (!gm->liquidPresent || gm->liquidPresent[k] != 1 || !gm->liquidFractions) return l;
  l.active = true;
  l.wg = gm->gasFraction;
  l.wl = gm->liquidFractions[k];
  l.p = p;
  // The thermal-hydraulic entries work in degC while the gas side works in K: T = 293.15 becomes t
  // = 20.
  l.t = T - 273.15;
  l.fi = m->liquidFluids[k];
  l.k = k;
  l.mixture = m;
  return l;
}

// The kinds whose properties are their own laws.
bool OwnLaws(int kind) {
  return kind == TPGAS_NORMAL || kind == TPGAS_OBSOLETE_V1500 || kind == TPGAS_HOMO ||
         kind == TPGAS_MIXT_PN || kind == TPGAS_MIXT_GM || kind == TPGAS_MIXT_PN_OBSOLETE_V1500 ||
         kind == TPGAS_MIXT_GM_OBSOLETE_V1500;
}
bool FittedMixture(int kind) {
  return kind == TPGAS_MIXT_PN || kind == TPGAS_MIXT_GM || kind == TPGAS_MIXT_PN_OBSOLETE_V1500 ||
         kind == TPGAS_MIXT_GM_OBSOLETE_V1500;
}
bool SimpleMixture(int kind) { return kind == TPGAS_MIXT_PN_SIMP || kind == TPGAS_MIXT_GM_SIMP; }

using GasEntry = double (*)(const double*, const double*, int*);

// sum over the species of w_i f_i(p, T).
double MassFractionSum(const TpGas* gas, GasEntry f, const double* p, const double* T) {
  // Each species is evaluated through a local copy of its index, since the entries take a writable
  // pointer and GasForEvaluation may replace the value. The species list of the mixture thus stays
  // as registered.
  const GasMixture* m = gas->mixture;
  GAS_ASSERT(m != nullptr);
  double sum = 0;
  for (int i = 0; i < m->nSpecies; ++i) {
    int species = m->species[i];
    sum += m->massFractions[i] * f(p, T, &species);
  }
  return sum;
}

// Specific volume of a gas on a two-phase fluid.
double TpfVolume(const TpGas* gas, const double* p, const double* T) {
  // The two-phase functions for cp, h, s and the derivatives take volume and temperature, so
  // callers turn (p, T) into a volume here first.
  int phase = -1, crossed = 0;
  return tpf_pt_to_v2_(p, T, &phase, &crossed, &gas->tpfSlot);
}

// The kinds of the own-laws rows need their mixture record where they have one.
void RequireMixtureRecord(const TpGas* gas) {
  if (FittedMixture(gas->gasTypeFlag)) GAS_ASSERT(gas->mixture != nullptr);
}

// Clears the liquid flag of a mixture for one evaluation of the gas phase alone.
class GasPhaseOnly {
 public:
  // A null record or a flag that is already 0 leaves m_ null, so the destructor does not switch on
  // a liquid that was off. The flag sits in the shared record: until the scope ends, every
  // evaluation of this mixture sees the gas alone.
  explicit GasPhaseOnly(GasMixture* m) : m_(m && m->liquidOn ? m : nullptr) {
    if (m_) m_->liquidOn = 0;
  }
  ~GasPhaseOnly() {
    if (m_) m_->liquidOn = 1;
  }
  GasPhaseOnly(const GasPhaseOnly&) = delete;
  GasPhaseOnly& operator=(const GasPhaseOnly&) = delete;

 private:
  GasMixture* m_;
};

// Called from the last branch of the property functions. The condition lists the kinds they serve,
// so a kind that ends up here, such as TPGAS_UNUSED, fails the assertion.
double UnknownKind(const TpGas* gas) {
  GAS_ASSERT(OwnLaws(gas->gasTypeFlag) || SimpleMixture(gas->gasTypeFlag) ||
             gas->gasTypeFlag == TPGAS_USERDEF || gas->gasTypeFlag == TPGAS_TPF);
  return 0;
}

// Viscosity or conductivity by the mixing rule, with the fractions of the state record for
// the variable-composition kinds (and the registered ones while no state record exists).
double MixingRule(const TpGas* gas, const double* p, const double* T, int* index, bool viscosity) {
  const GasMixture* m = gas->mixture;
  GAS_ASSERT(m != nullptr);
  double* x = m->moleFractions;
  // The variable-composition kinds take their fractions from the state record. The registered
  // fractions in x remain in use when that record or its fraction array is null.
  if (gas->gasTypeFlag == TPGAS_MIXT_GM || gas->gasTypeFlag == TPGAS_MIXT_GM_SIMP) {
    if (const GasGmState* gm = m->gmState) {
      // The tolerance amounts to equality at usual temperatures, as neighbouring doubles near 300
      // K lie about 6e-14 apart. A hit returns the cached value without looking at p, so the owner
      // must refresh both caches together with the temperature.
      if (gm->gmTemperature && std::fabs(*gm->gmTemperature - *T) < 1e-15)
        return viscosity ? gm->gmMuCache : gm->gmLambdaCache;
      if (gm->gmMoleFractions) x = gm->gmMoleFractions;
    }
  }
  const int n = m->nSpecies;
  return viscosity ? MixtureMu(p, T, x, m->species, &n, index)
                   : MixtureLambda(p, T, x, m->species, &n, index);
}

}  // namespace

// Block k serves temperatures below bounds[k], and the last block serves everything from the last
// bound upward. With bounds 200, 1000 and 6000 there are four blocks: T = 100 takes block 0, 300
// takes block 1, 1000 takes block 2 because the comparison is strict, and 7000 takes block 3.
const double* GasCpBlockAt(const TpGas* gas, double T) {
  const double* bounds = gas->cpBounds;
  const int last = gas->cpRangeCount - 1;
  for (int k = 0; k < last; ++k)
    if (bounds[k] > T) return gas->cpBlocks[k];
  return gas->cpBlocks[last];
}

double GasRhoEos(const double* p, const double* T, TpGas* gas) {
  // yebcgp leaves eosind at EOSIND_UNUSED, so this stops a gas whose equation of state was never
  // set.
  GAS_ASSERT(gas->eosind != EOSIND_UNUSED);
  if (gas->eosind == EOSIND_PERFECT) return *p / (*gas->gasConstant * *T);
  double v = 0;
  RealGasVolume(&v, p, T, gas);
  return 1 / v;
}

// The polynomial gives cp/r of the ideal gas, hence the factor r. Any other equation of state adds
// a departure, evaluated at the volume which that same equation gives for (p, T). The index must
// already be valid, since GetTpGas does not check its upper limit.
double GasCpNasa(const double* p, const double* T, int index) {
  TpGas* gas = GetTpGas(index);
  double cp = *gas->gasConstant * nasa9_cp(*T, GasCpBlockAt(gas, *T));
  if (gas->eosind != EOSIND_PERFECT) {
    const double v = 1 / GasRhoEos(p, T, gas);
    cp += RealGasCpDeparture(&v, p, T, gas);
  }
  return cp;
}

// Built like GasCpNasa: ideal-gas enthalpy from the range that holds T, plus the departure at the
// solved volume. Both must use the same ranges and volume, because the enthalpy inversion divides
// by cp as the slope of h.
double GasHNasa(const double* p, const double* T, int index) {
  TpGas* gas = GetTpGas(index);
  double h = *gas->gasConstant * nasa9_h(*T, GasCpBlockAt(gas, *T));
  if (gas->eosind != EOSIND_PERFECT) {
    const double v = 1 / GasRhoEos(p, T, gas);
    h += RealGasHDeparture(&v, p, T, gas);
  }
  return h;
}

double GasSNasa(const double* p, const double* T, int index) {
  TpGas* gas = GetTpGas(index);
  const double r = *gas->gasConstant;
  // The polynomial depends on T alone, and the pressure enters through -r ln p. So p must be
  // positive and in Pa: doubling it lowers the ideal part by 0.693 r, and another unit would shift
  // every entropy by a constant.
  double s = r * nasa9_s(*T, GasCpBlockAt(gas, *T)) - r * std::log(*p);
  if (gas->eosind != EOSIND_PERFECT) {
    const double v = 1 / GasRhoEos(p, T, gas);
    s += RealGasSDeparture(&v, p, T, gas);
  }
  return s;
}

double yeb_rho_(const double* p, const double* T, int* index) {
  TpGas* gas = GasForEvaluation(index);
  const int kind = gas->gasTypeFlag;
  double x;
  if (kind == TPGAS_USERDEF) return UserGasRho(p, T, index);
  if (kind == TPGAS_TPF) return 1 / TpfVolume(gas, p, T);
  if (OwnLaws(kind)) {
    RequireMixtureRecord(gas);
    x = GasRhoEos(p, T, gas);
  } else if (SimpleMixture(kind)) {
    const GasMixture* m = gas->mixture;
    double v = 0;
    for (int i = 0; i < m->nSpecies; ++i) {
      int species = m->species[i];
      // Specific volumes add by mass fraction, densities do not. Equal masses of species with
      // densities 1 and 2 give v = 0.5 + 0.25 = 0.75 and a density of 1.333, not 1.5.
      v += m->massFractions[i] / yeb_rho_(p, T, &species);
    }
    x = 1 / v;
  } else {
    return UnknownKind(gas);
  }
  const LiquidPhase l = LiquidOf(gas, *p, *T, false);
  // The liquid joins through its volume as well. With wg = 0.9, a gas density of 1, wl = 0.1 and a
  // liquid volume of 0.001, the result is 1 / 0.9001 = 1.111.
  if (l.active) x = 1 / (l.wg / x + l.wl * l.Th(tfvspti_));
  return x;
}

namespace {

// cp, h and s: the own laws, the user and two-phase functions, the mass-fraction sum of a
// simple mixture, and the liquid phase with its offset.
struct ThermoLaw {
  double (*own)(const double*, const double*, int);
  double (*user)(const double*, const double*, const int*);
  double (*tpf)(const double*, const double*, const int*);
  // The public entry itself, which MassFractionSum calls for each species so that every species is
  // evaluated according to its own kind.
  GasEntry self;
  double (*liquid)(double*, double*, int*);
  double* GasMixture::*offsets;  // null for cp
};

// Shared path of cp, h and s. GasForEvaluation comes first because it may replace an index of -1,
// and the own law then receives the resolved value. User and two-phase gases return early, so the
// liquid term reaches only the mixture kinds.
double ThermoProperty(const ThermoLaw& law, const double* p, const double* T, int* index) {
  TpGas* gas = GasForEvaluation(index);
  const int kind = gas->gasTypeFlag;
  double x;
  if (kind == TPGAS_USERDEF) return law.user(p, T, index);
  if (kind == TPGAS_TPF) {
    const double v = TpfVolume(gas, p, T);
    return law.tpf(&v, T, &gas->tpfSlot);
  }
  if (OwnLaws(kind)) {
    RequireMixtureRecord(gas);
    x = law.own(p, T, *index);
  } else if (SimpleMixture(kind)) {
    x = MassFractionSum(gas, law.self, p, T);
  } else {
    return UnknownKind(gas);
  }
  const LiquidPhase l = LiquidOf(gas, *p, *T, false);
  if (l.active) {
    // The offset shifts the liquid's enthalpy or entropy before it is weighted with the gas. A
    // constant shift has no temperature slope, so cp needs none.
    const double offset = law.offsets ? (l.mixture->*law.offsets)[l.k] : 0.0;
    x = l.wg * x + l.wl * (l.Th(law.liquid) - offset);
  }
  return x;
}

}  // namespace

double yeb_cp_(const double* p, const double* T, int* index) {
  static constexpr ThermoLaw law{GasCpNasa, UserGasCp, tpf_cp_, yeb_cp_, tfcppti_, nullptr};
  return ThermoProperty(law, p, T, index);
}

double yeb_h_(const double* p, const double* T, int* index) {
  static constexpr ThermoLaw law{GasHNasa, UserGasH, tpf_h_,
                                 yeb_h_,   tfhpti_,  &GasMixture::liquidHOffsets};
  return ThermoProperty(law, p, T, index);
}

double yeb_s_(const double* p, const double* T, int* index) {
  static constexpr ThermoLaw law{GasSNasa, UserGasS, tpf_s_,
                                 yeb_s_,   tfspti_,  &GasMixture::liquidSOffsets};
  return ThermoProperty(law, p, T, index);
}

double yeb_dvdT_(const double* p, const double* T, int* index) {
  TpGas* gas = GasForEvaluation(index);
  const int kind = gas->gasTypeFlag;
  double x;
  if (kind == TPGAS_USERDEF) {
    const double v = 1 / yeb_rho_(p, T, index);
    // From v = 1/rho follows dv = -v^2 d(rho), which turns the user's density slope into a volume
    // slope.
    return -v * v * UserGasDrhodT(p, T, index);
  }
  if (kind == TPGAS_TPF) {
    const double v = TpfVolume(gas, p, T);
    // The two-phase library differentiates p(v, T). Holding p constant gives dv/dT = -(dp/dT) /
    // (dp/dv).
    return -tpf_dpdt_(&v, T, &gas->tpfSlot) / tpf_dpdv_(&v, T, &gas->tpfSlot);
  }
  if (OwnLaws(kind)) {
    const double v = 1 / GasRhoEos(p, T, gas);
    x = RealGasDvdT(&v, p, T, gas);
  } else if (SimpleMixture(kind)) {
    x = MassFractionSum(gas, yeb_dvdT_, p, T);
  } else {
    return UnknownKind(gas);
  }
  const LiquidPhase l = LiquidOf(gas, *p, *T, false);
  // The expansion coefficient is (1/v) dv/dT, so it has to be multiplied by the liquid volume to
  // give a slope per kilogram.
  if (l.active) x = l.wg * x + l.wl * l.Th(tfvspti_) * l.Th(tfalphapti_);
  return x;
}

double yeb_dvdp_(const double* p, const double* T, int* index) {
  TpGas* gas = GasForEvaluation(index);
  const int kind = gas->gasTypeFlag;
  double x;
  if (kind == TPGAS_USERDEF) {
    const double v = 1 / yeb_rho_(p, T, index);
    return -v * v * UserGasDrhodp(p, T, index);
  }
  if (kind == TPGAS_TPF) {
    const double v = TpfVolume(gas, p, T);
    // At constant temperature dv/dp is simply the reciprocal of dp/dv.
    return 1 / tpf_dpdv_(&v, T, &gas->tpfSlot);
  }
  if (OwnLaws(kind)) {
    const double v = 1 / GasRhoEos(p, T, gas);
    x = RealGasDvdp(&v, p, T, gas);
  } else if (SimpleMixture(kind)) {
    x = MassFractionSum(gas, yeb_dvdp_, p, T);
  } else {
    return UnknownKind(gas);
  }
  const LiquidPhase l = LiquidOf(gas, *p, *T, false);
  // The bulk modulus is -v dp/dv, so the liquid contributes -v/K. The minus sign makes both phases
  // shrink as pressure rises.
  if (l.active) x = l.wg * x - l.wl * l.Th(tfvspti_) / l.Th(tfbulkpti_);
  return x;
}

namespace {

// Viscosity and conductivity: NASA ranges, old laws, user and two-phase functions, the mixing
// rules, and the liquid phase.
struct TransportLaw {
  bool viscosity;
  int (*block)(double, double**, const TpGas*);
  double* (*ranges)(const double*, const double*, double*);
  double (*old)(const TpGas*, double);
  double (*user)(const double*, const double*, const int*);
  double (*tpf)(const double*, const double*, const double*, const double*, const int*);
  double (*liquid)(double*, double*, int*);
};

double TransportProperty(const TransportLaw& law, const double* p, const double* T, int* index) {
  TpGas* gas = GasForEvaluation(index);
  double x;
  switch (gas->gasTypeFlag) {
    case TPGAS_NORMAL: {
      double* block = nullptr;
      law.block(*T, &block, gas);
      // The coefficient block for T is found first and then evaluated, with x as the place for the
      // result. This kind has no liquid, hence the direct return.
      return *law.ranges(T, block, &x);
    }
    case TPGAS_OBSOLETE_V1500:
      return law.old(gas, *T);
    case TPGAS_USERDEF:
      return law.user(p, T, index);
    case TPGAS_TPF: {
      const double v = TpfVolume(gas, p, T), one = 1.0;
      return law.tpf(p, &v, T, &one, &gas->tpfSlot);
    }
    case TPGAS_HOMO:
    case TPGAS_MIXT_PN:
    case TPGAS_MIXT_PN_SIMP:
    case TPGAS_MIXT_GM:
    case TPGAS_MIXT_GM_SIMP:
      // Viscosity and conductivity do not add by mass fraction, so here even the simple mixtures
      // go through the mixing rule, unlike in ThermoProperty. The break, rather than a return,
      // lets the liquid term follow.
      x = MixingRule(gas, p, T, index, law.viscosity);
      break;
    case TPGAS_MIXT_PN_OBSOLETE_V1500:
    case TPGAS_MIXT_GM_OBSOLETE_V1500:
      x = law.old(gas, *T);
      break;
    default:
      return UnknownKind(gas);
  }
  const LiquidPhase l = LiquidOf(gas, *p, *T, true);
  if (l.active) x = l.wg * x + l.wl * l.Th(law.liquid);
  return x;
}

}  // namespace

double yeb_mu_(const double* p, const double* T, int* index) {
  static constexpr TransportLaw law{true,      GetGasMuBlock, transport_mu, GasMuOldLaw,
                                    UserGasMu, tpf_mu_,       tfmupti_};
  return TransportProperty(law, p, T, index);
}

double yeb_lam_(const double* p, const double* T, int* index) {
  static constexpr TransportLaw law{false,           GetGasLambdaBlock, transport_lambda,
                                    GasLambdaOldLaw, UserGasLambda,     tpf_lambda_,
                                    tflampti_};
  return TransportProperty(law, p, T, index);
}

double yeb_dhdp_(const double* p, const double* T, int* index) {
  TpGas* gas = GasForEvaluation(index);
  const int kind = gas->gasTypeFlag;
  double x;
  switch (kind) {
    case TPGAS_NORMAL:
    case TPGAS_OBSOLETE_V1500:
    case TPGAS_HOMO:
    case TPGAS_TPF:
      // For a perfect gas v = rT/p and T dv/dT = rT/p cancel exactly. A two-phase gas keeps
      // EOSIND_UNUSED from its creation and therefore takes the general formula v - T dv/dT below.
      if (gas->eosind == EOSIND_PERFECT) return 0;
      return 1 / yeb_rho_(p, T, index) - *T * yeb_dvdT_(p, T, index);
    case TPGAS_USERDEF:
      return UserGasDhdp(p, T, index);
    case TPGAS_MIXT_PN_SIMP:
    case TPGAS_MIXT_GM_SIMP:
      x = MassFractionSum(gas, yeb_dhdp_, p, T);
      break;
    case TPGAS_MIXT_PN:
    case TPGAS_MIXT_GM:
    case TPGAS_MIXT_PN_OBSOLETE_V1500:
    case TPGAS_MIXT_GM_OBSOLETE_V1500:
      if (gas->eosind == EOSIND_PERFECT) {
        x = 0;
      } else {
        // yeb_rho_ and yeb_dvdT_ would otherwise include the liquid, which is added again after
        // the switch. The guard must end with this block, because LiquidOf needs the flag back to
        // find the liquid.
        GasPhaseOnly gasPhase(gas->mixture);
        x = 1 / yeb_rho_(p, T, index) - *T * yeb_dvdT_(p, T, index);
      }
      break;
    default:
      return UnknownKind(gas);
  }
  const LiquidPhase l = LiquidOf(gas, *p, *T, false);
  // The same v - T dv/dT for the liquid, with dv/dT written as alpha v. T stays in K here,
  // although the liquid entries themselves receive degC.
  if (l.active) x = l.wg * x + l.wl * (1 - l.Th(tfalphapti_) * *T) * l.Th(tfvspti_);
  return x;
}

double yeb_dpdT_(const double* p, const double* T, int* index) {
  TpGas* gas = GasForEvaluation(index);
  const int kind = gas->gasTypeFlag;
  if (kind == TPGAS_TPF) {
    const double v = TpfVolume(gas, p, T);
    return tpf_dpdt_(&v, T, &gas->tpfSlot);
  }
  const bool liquid = FittedMixture(kind) && gas->mixture && gas->mixture->liquidOn == 1;
  // A sum of species or phases has no single p(v, T) law to differentiate, so the slope comes from
  // the two volume derivatives of the whole mixture. For a perfect gas, r/p divided by rT/p^2
  // gives the expected p/T.
  if (SimpleMixture(kind) || liquid) return -yeb_dvdT_(p, T, index) / yeb_dvdp_(p, T, index);
  if (OwnLaws(kind) || kind == TPGAS_USERDEF) {
    const double v = 1 / yeb_rho_(p, T, index);
    return RealGasDpdT(&v, p, T, gas);
  }
  return UnknownKind(gas);
}

double yeb_cv_(const double* p, const double* T, int* index) {
  TpGas* gas = GasForEvaluation(index);
  if (gas->gasTypeFlag == TPGAS_USERDEF) return UserGasCv(p, T, index);
  if (gas->gasTypeFlag == TPGAS_TPF) {
    const double v = TpfVolume(gas, p, T);
    return tpf_cvtot_(&v, T, &gas->tpfSlot);
  }
  const double cp = yeb_cp_(p, T, index);
  // The general difference cp - cv = T (dv/dT)(dp/dT) reduces to r for a perfect gas. An active
  // liquid breaks that shortcut, so such a mixture takes the full product.
  if (gas->eosind == EOSIND_PERFECT && !LiquidOf(gas, *p, *T, false).active)
    return cp - *gas->gasConstant;
  return cp - *T * yeb_dvdT_(p, T, index) * yeb_dpdT_(p, T, index);
}

namespace {

// Newton iteration on h(T) with cp as the slope. *T supplies the starting value and receives the
// last iterate, even when the iteration fails. User, two-phase, homogeneous and simple-mixture
// kinds are refused.
int TemperatureFromEnthalpy(const double* p, const double* h, int* index, double* T, int* passes) {
  const TpGas* gas = GasForEvaluation(index);
  const int kind = gas->gasTypeFlag;
  GAS_ASSERT(kind == TPGAS_NORMAL || kind == TPGAS_OBSOLETE_V1500 || kind == TPGAS_MIXT_PN ||
             kind == TPGAS_MIXT_GM || kind == TPGAS_MIXT_PN_OBSOLETE_V1500 ||
             kind == TPGAS_MIXT_GM_OBSOLETE_V1500);
  double t = *T;
  int count = 0;
  for (;;) {
    const double hk = yeb_h_(p, &t, index);
    const double cp = yeb_cp_(p, &t, index);
    // With a target 10000 J/kg above hk and cp = 1000, the step is 10 K.
    const double dT = (*h - hk) / cp;
    t += dT;
    ++count;
    // The relative step decides convergence. An eleventh step always ends the loop and makes the
    // function return 1, so success means at most ten steps.
    if (std::fabs(dT / t) < 1e-12 || count > 10) break;
  }
  *T = t;
  *passes = count;
  return count > 10 ? 1 : 0;
}

}  // namespace

int yeb_temperature_from_h_(const double* p, const double* h, int* index, double* T, int* passes) {
  return TemperatureFromEnthalpy(p, h, index, T, passes);
}

int yeb_h_to_T_(const double* p, const double* h, int* index, double* T, int* passes) {
  return TemperatureFromEnthalpy(p, h, index, T, passes);
}
