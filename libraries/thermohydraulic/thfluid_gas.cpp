// The dispersed phases of a node, undissolved gas and vapour: their densities and
// enthalpies, the gas volume fraction, the gas content at reference conditions, the
// release and dissolution rate, the volume and energy source terms of the exchange, and the
// correction of the isentropic-temperature integrand. The aerated liquid (cavitation mode 1)
// has its own model.
#include "th_internal.h"

namespace {

double TK(const ThhNode* node) { return *node->t + kThKelvin; }

bool ThreePhase(const th_fluid* f) { return f->cav_mode == 2 || f->cav_mode == 3; }

// In mode 3 the vapour pressures follow temperature and sit in the shared fluid record, so a
// method has to refresh them for its own node before it reads pvaph or pvapl. Other modes keep the
// stored values.
void UpdateVapourPressures(ThhNode* node) {
  if (ThFluid(node)->cav_mode == 3) tfupdatepvap(node->t, &node->fi);
}

double Rate(const double* rate) { return rate ? *rate : 0.0; }

}  // namespace

double tfrhogas(ThhNode* node) {
  if (node->rho_gas_ok) return node->rho_gas;
  th_fluid* f = ThFluid(node);
  const double p = *node->p;
  // Three-phase fluids have undissolved gas up to the saturation pressure, aeration model 3 at any
  // pressure, since xu is then read from the node. The density is polytropic from 0 degC and the
  // reference pressure: with rho_gas0 1.2 and n 1.4, half that pressure at 0 degC gives 1.2 *
  // 0.5^(1/1.4), about 0.73.
  if (f->aer_model == 3 || (ThreePhase(f) && tfpsat(node) >= p))
    return f->rho_gas0 * kThKelvin / TK(node) *
           std::pow(ThFloored(p) / kThRefPressure, f->gas_poly_inv_n);
  if (f->cav_mode == 1) return rbrhogas(node);
  // The neutral 1 keeps the reciprocals finite that callers form before they know which pressure
  // region applies.
  return 1;
}

double tfrhogaspti_(double* p, double* t, int* fi) { return ThAtPoint(p, t, fi, tfrhogas); }

double tfrhovap(ThhNode* node) {
  if (node->rho_vap_ok) return node->rho_vap;
  th_fluid* f = ThFluid(node);
  UpdateVapourPressures(node);
  const double p = *node->p;
  // rho_vap0 belongs to pvaph at 0 degC, so the pressure ratio is taken to pvaph and not to the
  // reference pressure as for gas.
  if (f->aer_model == 3 || (ThreePhase(f) && p <= f->pvaph))
    return f->rho_vap0 * kThKelvin / TK(node) *
           std::pow(ThFloored(p) / ThFloored(f->pvaph), f->gas_poly_inv_n);
  if (f->cav_mode == 1) return rbrhovap(node);
  return 1;
}

double tfrhovappti_(double* p, double* t, int* fi) { return ThAtPoint(p, t, fi, tfrhovap); }

double tfhgas(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  return f->cp_gas * (*node->t - f->h_t_ref) + f->h_ref;
}

double tfhvap(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  double h = f->cp_vap * (*node->t - f->h_t_ref) + f->h_ref;
  if (f->cav_mode == 3) {
    const double tk = TK(node), n = f->gas_poly_n;
    // The pressure part integrates v - T dv/dT from h_p_ref to p. With v proportional to T *
    // (pvaph / p)^(1/n), the direct effect of T cancels and only the slope of pvaph remains, which
    // is why modes with fixed vapour pressures skip it.
    const double scale = tk * tk * tfdpvaphdt(node) / (kThKelvin * f->rho_vap0);
    const double p = ThFloored(*node->p), pRef = ThFloored(f->h_p_ref);
    // At n = 1 the power form would divide by zero; its limit is the logarithm.
    if (n != 1) {
      const double e = 1 - 1 / n;
      h -= scale / (std::pow(ThFloored(f->pvaph), e) * (n - 1)) *
           (std::pow(p, e) - std::pow(pRef, e));
    } else {
      h -= scale * std::log(p / pRef);
    }
  }
  return h;
}

double tfvoidfraction(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  // A user's void law is asked before the cavitation mode, because tfregisteruserfluid3 leaves
  // that mode at 0.
  if (f->node_void) return f->node_void(node);
  if (f->cav_mode == 0) return 0;
  if (f->cav_mode == 1) return rbvoidfrac(node);
  UpdateVapourPressures(node);
  const double p = *node->p, x = *node->xtot, xu = *node->xu;
  const double rg = 1 / tfrhogas(node), rv = 1 / tfrhovap(node);
  const double rho_l = tfrholiq(node);
  if (f->aer_model == 3) {
    const double v = tfvapfrac(node);
    return (xu * rg + (1 - x) * v * rv) / ((1 - x) * ((1 - v) / rho_l + v * rv) + xu * rg);
  }
  if (p >= tfpsat(node)) return 0;
  // Only the released part of the gas takes up volume here. With x 1e-5, half of it released, gas
  // density 1.2 and liquid density 850, u is 4.2e-6 against 1.18e-3 for the liquid, a fraction of
  // about 0.0035.
  if (p >= f->pvaph) {
    const double u = x * tfrelease(node) * rg;
    return u / (u + (1 - x) / rho_l);
  }
  if (p > f->pvapl) {
    const double v = tfvapfrac(node);
    return (x * rg + (1 - x) * v * rv) / (x * rg + (1 - x) * (v * rv + (1 - v) / rho_l));
  }
  return 1;
}

double tfvoidfractionnode_(double* id) { return tfvoidfraction(ThNodeOfNumber(*id)); }

double tfgascontent(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->aer_model == 1) return f->xg0;
  if (f->cav_mode == 0) return 0;
  if (f->cav_mode == 1) return rbgasvolfrac0(node);
  const double x = *node->xtot;
  // Turns the mass fraction into a volume fraction at reference densities, the inverse of the xu0
  // formula used at registration.
  return x * f->rho_liq0 / (x * f->rho_liq0 + (1 - x) * f->rho_gas0);
}

double tfaerationrate(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->node_aer_rate) return f->node_aer_rate(node);
  const double p = *node->p, x = *node->xtot, xu = *node->xu;
  const double xueq = tfxueq(node);
  if (f->aer_dyn_mode == 2) {
    // Order and units must match the names that SetRateExpression gives to expinit: p and psat in
    // bar, xu, xueq, then T.
    double values[5] = {p / kThPaPerBar, tfpsat(node) / kThPaPerBar, xu, xueq, *node->t};
    double rate = 0;
    expeval(xueq - xu >= 0 ? &f->dynaera_law : &f->dyndiss_law, values, &rate);
    return rate;
  }
  const double d = xueq - xu;
  // Below pvaph the liquid evaporates. Once the liquid mass left is smaller than the dissolved gas
  // x - xu, the excess is released at a steep fixed gain instead of through the time constants.
  if (f->pvaph > p && d != 0) {
    const double liquid = (1 - tfvapfrac(node)) * (1 - x);
    if (liquid < x - xu) return 10000 * (x - liquid - xu);
  }
  if (d > 0) return d / f->tau_aer;
  if (d < 0) return d / f->tau_diss;
  return 0;
}

double tfaerationratenode_(double* id) { return tfaerationrate(ThNodeOfNumber(*id)); }

// Apart from mode 1, each result is -rho times the rate of change of specific volume caused by the
// changing gas fractions at fixed pressure and temperature.
double tfdvolrate(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->cav_mode == 0 || f->aer_model == 1 || node->role == 2) return 0;
  const double rho = tfrho(node);
  if (f->cav_mode == 1) return -rho * rbdvolrate(node);
  UpdateVapourPressures(node);
  const double a = Rate(node->dxtotdt), b = Rate(node->dxudt);
  const double p = *node->p, x = *node->xtot;
  const double rg = 1 / tfrhogas(node), rv = 1 / tfrhovap(node), rho_l = tfrholiq(node);
  const double v = tfvapfrac(node);
  if (f->aer_model == 3) return -rho * (b * rg - a * ((1 - v) / rho_l + v * rv));
  if (p >= tfpsat(node)) return rho * a / rho_l;
  // Released gas is x times the release fraction, which itself depends on x, hence the product
  // rule.
  if (p >= f->pvaph) return -rho * a * ((tfrelease(node) + x * tfreleasedx(node)) * rg - 1 / rho_l);
  if (p > f->pvapl) return -rho * a * (rg - (1 - v) / rho_l - v * rv);
  return -rho * a * (rg - rv);
}

double tfdvolratenode_(double* id) { return tfdvolrate(ThNodeOfNumber(*id)); }

// A rise in gas fraction displaces an equal mass of the other phases, so the term is a times the
// enthalpy of gas less that of what it replaces: liquid, a mix weighted by v, or vapour.
double tfdenergyrate(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->cav_mode == 0 || f->aer_model == 1 || node->role == 2) return 0;
  if (f->cav_mode == 1) return rbdenergyrate(node);
  UpdateVapourPressures(node);
  const double a = Rate(node->dxtotdt), p = *node->p;
  const double h_g = tfhgas(node), h_l = tfhliq(node);
  if (p >= f->pvaph) return a * (h_g - h_l);
  if (p >= f->pvapl) {
    const double v = tfvapfrac(node);
    return a * (h_g - v * tfhvap(node) - (1 - v) * h_l);
  }
  return a * (h_g - tfhvap(node));
}

double tfdenergyratenode_(double* id) { return tfdenergyrate(ThNodeOfNumber(*id)); }

double tfisentropicvapcorr(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->cav_mode == 0) return 0;
  if (f->cav_mode == 1) return rbvapentropydp(node);
  UpdateVapourPressures(node);
  const double p = *node->p, x = *node->xtot;
  const bool vapour = f->pvapl < p && p < f->pvaph;
  // Kept as a lambda so that the entropies are evaluated only between the two vapour pressures.
  auto vapourTerm = [&] { return (1 - x) * (tfsvap(node) - tfsliq(node)) * tfvapfracdp(node); };
  if (f->aer_model == 3) return vapour ? vapourTerm() : 0;
  if (p >= tfpsat(node)) return 0;
  if (p >= f->pvaph) {
    const double n = f->gas_poly_n;
    const double integral = ThPolytropicIntegral(p, f->p0, n);
    return x * (-std::pow(kThRefPressure, 1 / n) / (kThKelvin * f->rho_gas0) * integral) *
           tfreleasedp(node);
  }
  return vapour ? vapourTerm() : 0;
}

void tfaeratedstate(ThhNode* node, double r, double* outputs) {
  ThGuardPressure(node);
  th_fluid* f = ThFluid(node);
  if (f->user_rho && f->degree == 2) {
    for (int i = 0; i < 10; ++i) outputs[i] = 0;
    return;
  }
  UpdateVapourPressures(node);
  const double p = ThFloored(*node->p), tk = TK(node), n_inv = f->gas_poly_inv_n;
  outputs[0] = tfrelease(node);
  outputs[1] = tfreleasedp(node);
  outputs[2] = tfvapfrac(node);
  outputs[3] = tfvapfracdp(node);
  outputs[4] = f->rho_liq0;
  outputs[5] = f->rho_vap0;
  outputs[6] = (1 - f->xg0) * f->rho_liq0 / r;
  // Volume of the gas if wholly undissolved, per unit of mixture volume at reference conditions.
  // With xg0 0.005, n 1, 0 degC and half the reference pressure it is 0.01. The next output does
  // the same for the liquid turned wholly to vapour, and the last is the mass in that unit volume.
  outputs[7] = f->xg0 * tk / kThKelvin * std::pow(kThRefPressure / p, n_inv);
  outputs[8] =
      (1 - f->xg0) * f->rho_liq0 / f->rho_vap0 * tk / kThKelvin * std::pow(f->pvaph / p, n_inv);
  outputs[9] = (1 - f->xg0) * f->rho_liq0 + f->xg0 * f->rho_gas0;
}
