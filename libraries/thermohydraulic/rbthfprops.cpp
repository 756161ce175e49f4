// The aerated liquid (cavitation mode 1): a liquid with a fixed amount of undissolved air
// that never dissolves, given as the volume fraction xg0 at reference conditions, which
// vaporises between the vapour pressures pl and ph. Air is an ideal gas of 1.293 kg/m3 at
// 101300 Pa and 273.15 K following a polytropic law of index n; the vapour follows the same
// law from its density at ph.
#include <cstdlib>

#include "th_internal.h"

namespace {

// Values below 1 mean the index is still unknown; RbSlot looks it up by name once and keeps it.
int globalRbThhPropsIdx = -1;

// Gives the address of the slot, not its content, so that callers can test it for null and fill
// it.
void** RbSlot() {
  if (globalRbThhPropsIdx < 1) globalRbThhPropsIdx = KorGetPropertyIndex("THH_RB_Props");
  return KorGetPropertySlot(globalRbThhPropsIdx);
}

double TK(const ThhNode* node) { return *node->t + kThKelvin; }

// Reference temperature of the vapour density, K.
double VapourTemperature(const th_fluid* f) {
  // For pvaph = 2000 Pa, d is -99300 and the result about 273.136 K, just below the 0 degC of the
  // reference state.
  const double d = f->pvaph - kThRefPressure;
  return kThKelvin + 1.41e-7 * d - 1.98e-16 * d * d;
}

enum Region { kLiquid, kBlend, kVapour };

// The upper bound belongs to the liquid and the lower one to the vapour: with 2000 / 1000 Pa, 2000
// is kLiquid, 1500 kBlend and 1000 kVapour. With equal pressures the blend is empty.
Region RegionOf(const ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  if (*node->p >= f->pvaph) return kLiquid;
  if (*node->p > f->pvapl) return kBlend;
  return kVapour;
}

// Density of the liquid-vapour part.
double LiquidVapourDensity(ThhNode* node, Region region, double rho_l) {
  // The liquid density is the caller's rho_l, not the node's own. In the blend the weights are
  // volume fractions, so densities add linearly.
  if (region == kLiquid) return rho_l;
  if (region == kVapour) return rbrhovap(node);
  const double phi = tfvapfrac(node);
  return (1 - phi) * rho_l + phi * rbrhovap(node);
}

// Air volume fraction at the node's state: the reference air volume expanded against the
// reference liquid volume compressed to the liquid-vapour density.
double AirVolumeFraction(ThhNode* node, double phi0, double rho_lv) {
  // With phi0 = 0.01, n = 1 and ten times the reference pressure at 0 degC, a = 0.01 * 1.293 /
  // 12.93 = 0.001. If the liquid kept its reference density, the fraction would be 0.001 / 0.991.
  const double a = phi0 * kThAirDensity / rbrhogas(node);
  return a / (a + (1 - phi0) * ThFluid(node)->rho_liq0 / rho_lv);
}

// Vapour mass fraction of the liquid-vapour part by region.
double VapourMassFraction(ThhNode* node, Region region) {
  if (region == kLiquid) return 0;
  if (region == kVapour) return 1;
  return rbvapmassfrac(node);
}

// Serves both the air term of rbscorr and the vapour term of rbsvap, since both follow the same
// polytropic index; each multiplies it by its own density constant.
double AirEntropyIntegral(ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  return ThPolytropicIntegral(*node->p, f->h_p_ref, f->gas_poly_n);
}

// The first text is a format that takes the fluid index, the second is printed as it stands.
// Callers rely on this not returning and have no fallback value.
[[noreturn]] void NotPositive(const ThhNode* node, const char* first, const char* second) {
  KorFprintf(stderr, first, node->fi);
  KorFprintf(stderr, "%s", second);
  KorExit(1);
}

// The vapour-mass-fraction derivatives with the node's liquid and vapour properties.
void VapourMassFractionSlopes(ThhNode* node, double* dpsidp, double* dpsidt) {
  double rho_l = tfrholiq(node), rho_v = rbrhovap(node), alpha_l = tfalphaliq(node);
  double inv_tk = 1 / TK(node);
  rbvapmassfracderiv(node, &rho_l, &rho_v, &alpha_l, &inv_tk, dpsidp, dpsidt);
}

}  // namespace

// Can be called repeatedly: a filled slot is left alone. The free function is registered with the
// slot's address, so that it can also reset the slot.
void InitGlobalRbThhPropsIfNecessary() {
  void** slot = RbSlot();
  if (*slot) return;
  *slot = KorCalloc(1, sizeof(RbThhProps), "InitGlobalRbThhPropsIfNecessary");
  KorInstallFreeAtEnd(FreeGlobalRbThhProps, slot);
}

// Keeps only the pointer. The array stays the caller's, and this must be called again if it moves;
// FreeGlobalRbThhProps releases the props block alone.
void UpdateGlobalRbThhProps(th_fluid* fluids) {
  InitGlobalRbThhPropsIfNecessary();
  static_cast<RbThhProps*>(*RbSlot())->th_fluids = fluids;
}

void FreeGlobalRbThhProps(int, void* slot) {
  auto** rootSlot = static_cast<void**>(slot);
  ThRequire(rootSlot && *rootSlot, "global_rbthh_props_ptr != NULL");
  std::free(*rootSlot);
  *rootSlot = nullptr;
}

// Aeration model 1 has the fixed fraction xg0. Otherwise the node's gas mass fraction is converted
// to a volume fraction at reference densities: x = 1e-4 with 850 kg/m3 gives 0.085 / (0.085 +
// 1.2929), about 0.062.
double rbgasvolfrac0(ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  if (f->aer_model == 1) return f->xg0;
  const double x = *node->xtot, y = x * f->rho_liq0;
  return y / (y + (1 - x) * kThAirDensity);
}

// A density already held by the node takes precedence; the computed one is returned without being
// stored there.
double rbrhogas(ThhNode* node) {
  if (node->rho_gas_ok) return node->rho_gas;
  const th_fluid* f = ThFluid(node);
  return kThAirDensity * kThKelvin / TK(node) *
         std::pow(ThFloored(*node->p) / kThRefPressure, f->gas_poly_inv_n);
}

double rbrhovap(ThhNode* node) {
  if (node->rho_vap_ok) return node->rho_vap;
  const th_fluid* f = ThFluid(node);
  return f->rho_vap0 * VapourTemperature(f) / TK(node) *
         std::pow(ThFloored(*node->p) / ThFloored(f->pvaph), f->gas_poly_inv_n);
}

// Turns the volume fraction into a mass fraction. With phi = 0.5, 0.01 kg/m3 of vapour and 850
// kg/m3 of liquid, it is 0.005 / 425.005, about 1.2e-5.
double rbvapmassfrac(ThhNode* node) {
  const double phi = tfvapfrac(node), rho_v = rbrhovap(node), rho_l = tfrholiq(node);
  return phi * rho_v / (phi * rho_v + (1 - phi) * rho_l);
}

// Differentiates psi = phi * rho_v / h. The relative density changes are 1 / (n p) and 1 / bulk_l
// with pressure, -1 / T and -alpha_l with temperature. phi itself contributes a pressure slope
// only.
void rbvapmassfracderiv(ThhNode* node, double* rho_l, double* rho_v, double* alpha_l,
                        double* inv_tk, double* dpsidp, double* dpsidt) {
  const th_fluid* f = ThFluid(node);
  const double phi = tfvapfrac(node);
  const double h = phi * *rho_v + (1 - phi) * *rho_l;
  const double bulk_l = tfbulkliq(node);
  // This is d psi / d phi at fixed densities, the common factor of both derivatives.
  const double scale = *rho_v * *rho_l / (h * h);
  *dpsidp = (tfvapfracdp(node) +
             phi * (1 - phi) * (1 / (f->gas_poly_n * ThFloored(*node->p)) - 1 / bulk_l)) *
            scale;
  *dpsidt = phi * (1 - phi) * (*alpha_l - *inv_tk) * scale;
}

double rbhvap(ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  return f->h_ref + f->cp_vap * (*node->t - f->h_t_ref);
}

// The pressure part is the integral of v / T over p. By the law in rbrhovap, v / T is p^(-1/n)
// times the constant factor formed here, so temperature drops out of it.
double rbsvap(ThhNode* node) {
  const th_fluid* f = ThFluid(node);
  const double t0k = f->h_t_ref + kThKelvin;
  return f->s_ref + f->cp_vap * std::log(TK(node) / t0k) -
         std::pow(ThFloored(f->pvaph), f->gas_poly_inv_n) / (f->rho_vap0 * VapourTemperature(f)) *
             AirEntropyIntegral(node);
}

double rbvoidfrac(ThhNode* node) {
  // Runs before anything reads the pressure, so that the region and all densities belong to the
  // same value. The other corrections keep this order too.
  ThGuardPressure(node);
  const th_fluid* f = ThFluid(node);
  const double phi0 = rbgasvolfrac0(node);
  const double a = phi0 * kThAirDensity / rbrhogas(node);
  const double rho_l = tfrholiq(node);
  switch (RegionOf(node)) {
    case kLiquid:
      return a / (a + (1 - phi0) * f->rho_liq0 / rho_l);
    case kBlend: {
      const double phi = tfvapfrac(node);
      // a and b are the present volumes of the air and of the liquid-vapour part, per unit of
      // reference volume. The void is all of a plus the vapour share phi of b.
      const double b = (1 - phi0) * f->rho_liq0 / (phi * rbrhovap(node) + (1 - phi) * rho_l);
      return (a + phi * b) / (a + b);
    }
    case kVapour:
      break;
  }
  return 1;
}

double rbrhocorr(ThhNode* node, double rho_l) {
  ThGuardPressure(node);
  th_fluid* f = ThFluid(node);
  const double rho_lv = LiquidVapourDensity(node, RegionOf(node), rho_l);
  // The first density while registering defines the reference state. It must be stored before
  // rbgasvolfrac0 and AirVolumeFraction below, which read rho_liq0. For xg0 = 0.01 and 850 kg/m3,
  // xu0 = 0.01293 / 841.51293, about 1.54e-5.
  if (f->registering) {
    f->registering = 0;
    f->rho_liq0 = rho_lv;
    f->xu0 = f->xg0 * kThAirDensity / ((1 - f->xg0) * rho_lv + f->xg0 * kThAirDensity);
  }
  const double phi0 = rbgasvolfrac0(node);
  double rho = rho_lv;
  // Without air the liquid-vapour density is returned unchanged, free of rounding from the mixing.
  if (phi0 > 0) {
    const double phi = AirVolumeFraction(node, phi0, rho_lv);
    rho = phi * rbrhogas(node) + (1 - phi) * rho_lv;
  }
  if (ThNotPositive(rho, &f->rho_limit))
    NotPositive(node, "\nError in thermal hydraulic fluid %d\n",
                "\ndensity should be greater than zero.\n");
  return rho;
}

// Weighs by volume in two steps, first vapour against liquid, then air against the result. rho_l
// serves only to find the air's volume fraction.
double rbmucorr(ThhNode* node, double rho_l, double mu_l) {
  ThGuardPressure(node);
  th_fluid* f = ThFluid(node);
  const Region region = RegionOf(node);
  double mu_lv = mu_l;
  if (region == kVapour) {
    mu_lv = f->mu_vap;
  } else if (region == kBlend) {
    const double phi = tfvapfrac(node);
    mu_lv = (1 - phi) * mu_l + phi * f->mu_vap;
  }
  const double phi0 = rbgasvolfrac0(node);
  double mu = mu_lv;
  if (phi0 > 0) {
    const double phi = AirVolumeFraction(node, phi0, LiquidVapourDensity(node, region, rho_l));
    mu = phi * f->mu_gas + (1 - phi) * mu_lv;
  }
  if (ThNotPositive(mu, &f->mu_limit))
    NotPositive(node, "\nError in thermal hydraulic fluid %d\n",
                "\nabsolute viscosity should be greater than zero.\n");
  return mu;
}

double rbalphacorr(ThhNode* node, double rho_l, double alpha_l) {
  ThGuardPressure(node);
  const double tk = TK(node);
  const Region region = RegionOf(node);
  const double rho_lv = LiquidVapourDensity(node, region, rho_l);
  double alpha_lv = alpha_l;
  if (region == kVapour) {
    alpha_lv = 1 / tk;
  } else if (region == kBlend) {
    const double phi = tfvapfrac(node);
    // phi depends on pressure here, so heating at constant pressure changes the densities at fixed
    // volume shares; the coefficients therefore weigh with density.
    alpha_lv = ((1 - phi) * rho_l * alpha_l + phi * rbrhovap(node) / tk) / rho_lv;
  }
  const double phi0 = rbgasvolfrac0(node);
  if (phi0 <= 0) return alpha_lv;
  const double phi = AirVolumeFraction(node, phi0, rho_lv);
  // The air keeps its mass, not its volume share, so its expansion 1 / T weighs by volume alone.
  return phi / tk + (1 - phi) * alpha_lv;
}

double rblamcorr(ThhNode* node, double lambda_l) {
  ThGuardPressure(node);
  th_fluid* f = ThFluid(node);
  const Region region = RegionOf(node);
  double lam_lv = lambda_l;
  if (region == kVapour) {
    lam_lv = f->lam_vap;
  } else if (region == kBlend) {
    const double phi = tfvapfrac(node);
    lam_lv = (1 - phi) * lambda_l + phi * f->lam_vap;
  }
  const double phi0 = rbgasvolfrac0(node);
  double lam = lam_lv;
  if (phi0 > 0) {
    // No liquid density is passed in, so the node's own is used.
    const double rho_lv = LiquidVapourDensity(node, region, tfrholiq(node));
    const double phi = AirVolumeFraction(node, phi0, rho_lv);
    lam = phi * f->lam_gas + (1 - phi) * lam_lv;
  }
  if (ThNotPositive(lam, &f->lam_limit))
    NotPositive(node, "\nError in ThermoFluid %d\n",
                "\nthermal conductivity should be greater than zero");
  return lam;
}

// Mass weighted: the gas takes x, and psi divides the remaining 1 - x, so the weights add up to 1.
// In the liquid region x = 0.1, cp_l = 2000 and cp_gas = 1004 give 1900.4.
double rbcpcorr(ThhNode* node, double cp_l) {
  ThGuardPressure(node);
  th_fluid* f = ThFluid(node);
  const double x = *node->xtot;
  const double psi = VapourMassFraction(node, RegionOf(node));
  const double cp = (1 - psi) * (1 - x) * cp_l + x * f->cp_gas + psi * (1 - x) * f->cp_vap;
  if (ThNotPositive(cp, &f->cp_limit))
    NotPositive(node, "\nError in ThermoFluid %d\n",
                "\nspecific heat should be greater than zero\n");
  return cp;
}

double rbhcorr(ThhNode* node, double h_l) {
  ThGuardPressure(node);
  const double x = *node->xtot;
  const Region region = RegionOf(node);
  const double psi = VapourMassFraction(node, region);
  // psi is 0 in the liquid region, so the vapour enthalpy is not evaluated there.
  const double h_v = region == kLiquid ? 0 : rbhvap(node);
  return (1 - psi) * (1 - x) * h_l + x * tfhgas(node) + psi * (1 - x) * h_v;
}

double rbscorr(ThhNode* node, double s_l) {
  ThGuardPressure(node);
  const th_fluid* f = ThFluid(node);
  const double x = *node->xtot, n = f->gas_poly_n;
  const double t0k = f->h_t_ref + kThKelvin;
  const double e = x * (f->cp_gas * std::log(TK(node) / t0k) + f->s_ref);
  // The same v / T integral as in rbsvap, with the air's reference state. For n = 1 the factor is
  // 101300 / (1.293 * 273.15), about 286.8 J/(kg K).
  const double air =
      x * std::pow(kThRefPressure, 1 / n) / (kThAirDensity * kThKelvin) * AirEntropyIntegral(node);
  const Region region = RegionOf(node);
  const double psi = VapourMassFraction(node, region);
  const double s_v = region == kLiquid ? 0 : rbsvap(node);
  return e + (1 - psi) * (1 - x) * s_l + psi * (1 - x) * s_v - air;
}

// Specific volume over its pressure slope at fixed mass fractions, with the air taken from xu0.
// The change of the vapour fraction with pressure is left out here; rbbulkcompliance supplies it.
double rbbulkcorr(ThhNode* node, double rho_l, double bulk_l) {
  ThGuardPressure(node);
  const th_fluid* f = ThFluid(node);
  const double g = f->xu0;
  const double fv = VapourMassFraction(node, RegionOf(node));
  const double bulk_g = f->gas_poly_n * ThFloored(*node->p);
  const double rho_g = rbrhogas(node), rho_v = rbrhovap(node);
  const double volume = (1 - g) * ((1 - fv) / rho_l + fv / rho_v) + g / rho_g;
  const double compliance =
      (1 - g) * ((1 - fv) / (rho_l * bulk_l) + fv / (rho_v * bulk_g)) + g / (rho_g * bulk_g);
  return volume / compliance;
}

double rbbulkcompliance(ThhNode* node) {
  if (RegionOf(node) != kBlend) return 0;
  const th_fluid* f = ThFluid(node);
  const double g = f->xu0;
  const double psi = rbvapmassfrac(node);
  const double rho_l = tfrholiq(node), rho_v = rbrhovap(node), rho_g = rbrhogas(node);
  double dpsidp = 0, dpsidt = 0;
  VapourMassFractionSlopes(node, &dpsidp, &dpsidt);
  // This is -(1 / v) dv/dp from vaporisation alone, an addition to 1 / B. It is positive when psi
  // falls with rising pressure and the vapour is lighter than the liquid.
  return (1 - g) * dpsidp * (1 / rho_l - 1 / rho_v) /
         ((1 - g) * ((1 - psi) / rho_l + psi / rho_v) + g / rho_g);
}

// Rate of change of the specific volume as gas replaces an equal mass of liquid and vapour. A null
// dxtotdt counts as no change. A rate of 1e-3 with densities 1.25 and 850 gives about 8.0e-4 m3/kg
// per second.
double rbdvolrate(ThhNode* node) {
  const double rate = node->dxtotdt ? *node->dxtotdt : 0;
  const double rho_g = rbrhogas(node), rho_l = tfrholiq(node);
  switch (RegionOf(node)) {
    case kLiquid:
      return rate * (1 / rho_g - 1 / rho_l);
    case kBlend: {
      const double psi = rbvapmassfrac(node);
      return rate * (1 / rho_g - (1 - psi) / rho_l - psi / rbrhovap(node));
    }
    case kVapour:
      break;
  }
  return rate * (1 / rho_g - 1 / rbrhovap(node));
}

// The enthalpy counterpart of rbdvolrate: each unit of gas gained brings h_g and displaces the
// mean enthalpy of the liquid-vapour part.
double rbdenergyrate(ThhNode* node) {
  const double rate = node->dxtotdt ? *node->dxtotdt : 0;
  const double h_g = tfhgas(node);
  switch (RegionOf(node)) {
    case kLiquid:
      return rate * (h_g - tfhliq(node));
    case kBlend: {
      const double psi = rbvapmassfrac(node);
      return rate * (h_g - (1 - psi) * tfhliq(node) - psi * rbhvap(node));
    }
    case kVapour:
      break;
  }
  return rate * (h_g - rbhvap(node));
}

// Has no region test of its own. Where phi is 0 or 1 the density terms cancel, and the result
// rests on tfvapfracdp.
double rbvapentropydp(ThhNode* node) {
  double dpsidp = 0, dpsidt = 0;
  VapourMassFractionSlopes(node, &dpsidp, &dpsidt);
  return (1 - *node->xtot) * (rbsvap(node) - tfsliq(node)) * dpsidp;
}

void rbvapderivs(ThhNode* node, double* w, double* e_p, double* e_t) {
  // Outside the blend none of the three outputs is written, so the caller must set them
  // beforehand.
  if (RegionOf(node) != kBlend) return;
  const th_fluid* f = ThFluid(node);
  const double x = *node->xtot, tk = TK(node);
  double dpsidp = 0, dpsidt = 0;
  VapourMassFractionSlopes(node, &dpsidp, &dpsidt);
  const double d = (1 - x) * (rbhvap(node) - tfhliq(node));
  *e_p = d * dpsidp;
  *e_t = d * dpsidt;
  // w is T times dv/dT at fixed psi. The air term is 1 / (T rho_g) written out, in which the
  // temperature cancels.
  const double psi = rbvapmassfrac(node);
  const double alpha_l = tfalphaliq(node), rho_l = tfrholiq(node), rho_v = rbrhovap(node);
  *w = tk * ((1 - x) * (1 - psi) * alpha_l / rho_l + (1 - x) * psi / (tk * rho_v) +
             x * std::pow(kThRefPressure / ThFloored(*node->p), f->gas_poly_inv_n) /
                 (kThAirDensity * kThKelvin));
}

// The entries from here on evaluate a node correction at a pressure and temperature of fluid fi.
// The caller passes the bare liquid's value and receives that of the mixture.
double rbrhocorrpti_(double* p, double* t, int* fi, double rho_l) {
  return ThAtPoint(p, t, fi, rbrhocorr, rho_l);
}
double rbmucorrpti_(double* p, double* t, int* fi, double rho_l, double mu_l) {
  return ThAtPoint(p, t, fi, rbmucorr, rho_l, mu_l);
}
double rbalphacorrpti_(double* p, double* t, int* fi, double rho_l, double alpha_l) {
  return ThAtPoint(p, t, fi, rbalphacorr, rho_l, alpha_l);
}
double rblamcorrpti_(double* p, double* t, int* fi, double lambda_l) {
  return ThAtPoint(p, t, fi, rblamcorr, lambda_l);
}
double rbcpcorrpti_(double* p, double* t, int* fi, double cp_l) {
  return ThAtPoint(p, t, fi, rbcpcorr, cp_l);
}
double rbhcorrpti_(double* p, double* t, int* fi, double h_l) {
  return ThAtPoint(p, t, fi, rbhcorr, h_l);
}
double rbscorrpti_(double* p, double* t, int* fi, double s_l) {
  return ThAtPoint(p, t, fi, rbscorr, s_l);
}
// As with rbbulkcorr, the result leaves out the compliance of vaporisation.
double rbbulkcorrpti_(double* p, double* t, int* fi, double rho_l, double bulk_l) {
  return ThAtPoint(p, t, fi, rbbulkcorr, rho_l, bulk_l);
}
