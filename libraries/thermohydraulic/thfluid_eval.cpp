// Liquid properties at a node. Every property is taken, in this order, from the placeholder
// functions of a user-defined fluid of kind 1, a node override, a user law, the node cache,
// and last the fluid's base law (characteristic polynomials, Tait law or law text) followed
// by the correction for gas and vapour that the fluid's cavitation mode selects.
#include "th_internal.h"

namespace {

struct Deltas {
  double dp, dT;
};

// The reference point is a parameter because cp is expanded about its own point, and enthalpy and
// entropy about p_ref and t_ref rather than p0 and t0.
Deltas About(double p, double t, double pRef, double tRef) { return {p - pRef, t - tRef}; }

// Degree 2 selects the shortened polynomials; any other degree takes the full ones.
bool Reduced(const th_fluid* f) { return f->degree == 2; }

// Coefficients A0..A3 of the specific-volume polynomial in dp.
void VolumeCoefficients(const th_fluid* f, double dT, double a[4]) {
  // The slots follow the data layout, not the powers: slot 7 is the dp*dT^2 term, slots 4 to 6
  // belong to dp^2 and slots 8 to 10 to dp^3. The derivative functions and the enthalpy derivation
  // depend on the same layout.
  const double* c = f->v_coef;
  a[0] = f->v_ref + c[0] * dT + c[1] * dT * dT;
  if (Reduced(f)) {
    a[1] = c[2] + c[3] * dT;
    a[2] = c[4];
    a[3] = 0;
  } else {
    a[1] = c[2] + c[3] * dT + c[7] * dT * dT;
    a[2] = c[4] + c[5] * dT + c[6] * dT * dT;
    a[3] = c[8] + c[9] * dT + c[10] * dT * dT;
  }
}

double VolumePolynomial(const th_fluid* f, double p, double t) {
  const Deltas d = About(p, t, f->p0, f->t0);
  double a[4];
  VolumeCoefficients(f, d.dT, a);
  // Nested evaluation of a0 + a1*dp + a2*dp^2 + a3*dp^3.
  return a[0] + d.dp * (a[1] + d.dp * (a[2] + d.dp * a[3]));
}

// Differentiates the same coefficients that VolumePolynomial uses, so bulk modulus and density
// stay consistent. The value is negative for a liquid that shrinks under pressure.
double VolumeDp(const th_fluid* f, double p, double t) {
  const Deltas d = About(p, t, f->p0, f->t0);
  double a[4];
  VolumeCoefficients(f, d.dT, a);
  return a[1] + d.dp * (2 * a[2] + 3 * a[3] * d.dp);
}

// Written out separately because the temperature derivative acts inside the coefficients. A term
// added to VolumeCoefficients needs its derivative here too, or expansion and density no longer
// agree.
double VolumeDt(const th_fluid* f, double p, double t) {
  const Deltas d = About(p, t, f->p0, f->t0);
  const double* c = f->v_coef;
  const double dp = d.dp, dT = d.dT;
  if (Reduced(f)) return c[0] + 2 * c[1] * dT + c[3] * dp;
  return (c[0] + 2 * c[1] * dT) +
         dp * ((c[3] + 2 * c[7] * dT) +
               dp * ((c[5] + 2 * c[6] * dT) + dp * (c[9] + 2 * c[10] * dT)));
}

// The polynomial is the base-10 logarithm of the ratio to visc_ref, so the result keeps the sign
// of visc_ref for any finite exponent. An exponent of -0.3 gives 10^-0.3, about half the reference
// viscosity.
double ViscosityPolynomial(const th_fluid* f, double p, double t) {
  const Deltas d = About(p, t, f->p0, f->t0);
  const double* c = f->visc_coef;
  const double dp = d.dp, dT = d.dT;
  double e = 0;
  if (Reduced(f)) {
    e = c[0] * dp + c[2] * dT + c[3] * dT * dT;
  } else {
    const double a0 = (c[2] + c[3] * dT + c[11] * dT * dT) * dT;
    const double a1 = c[0] + dT * (c[1] + dT * (c[7] + dT * c[12]));
    const double a2 = c[4] + dT * (c[5] + dT * (c[6] + dT * c[13]));
    const double a3 = c[8] + dT * (c[9] + dT * (c[10] + dT * c[14]));
    e = a0 + dp * (a1 + dp * (a2 + dp * a3));
  }
  // The factor is ln(10), which turns the base-10 exponent into a natural one.
  return f->visc_ref * std::exp(e * 2.302585092994046);
}

// Expanded about cp_p_ref and cp_t_ref, which may differ from the point used for volume and
// viscosity.
double CpPolynomial(const th_fluid* f, double p, double t) {
  const Deltas d = About(p, t, f->cp_p_ref, f->cp_t_ref);
  const double* c = f->cp_coef;
  const double dp = d.dp, dT = d.dT;
  const double c0 = f->cp_ref + c[0] * dT + c[1] * dT * dT;
  const double c1 = c[2] + c[3] * dT;
  if (Reduced(f)) return c0 + c1 * dp;
  const double c2 = c[4] + c[5] * dT, c3 = c[6] + c[7] * dT, c4 = c[8] + c[9] * dT;
  return c0 + dp * (c1 + dp * (c2 + dp * (c3 + dp * c4)));
}

double ConductivityPolynomial(const th_fluid* f, double p, double t) {
  const Deltas d = About(p, t, f->p0, f->t0);
  const double* c = f->lam_coef;
  const double dp = d.dp, dT = d.dT;
  const double l0 = f->lam_ref + c[0] * dT + c[1] * dT * dT;
  // The shortened form has no pressure dependence.
  if (Reduced(f)) return l0;
  const double l1 = c[2] + c[3] * dT + c[7] * dT * dT;
  const double l2 = c[4] + c[5] * dT + c[6] * dT * dT;
  const double l3 = c[8] + c[9] * dT + c[10] * dT * dT;
  return l0 + dp * (l1 + dp * (l2 + dp * l3));
}

// Zero at the reference point by construction; tfh adds the offset that fixes the level. The cp
// pressure coefficients play no part: the pressure effect comes entirely from the volume terms in
// h_coef.
double EnthalpyPolynomial(const th_fluid* f, double p, double t) {
  const Deltas d = About(p, t, f->p_ref, f->t_ref);
  const double* c = f->h_coef;
  const double dp = d.dp, dT = d.dT;
  const double h0 = (c[0] + c[1] * dT + c[2] * dT * dT) * dT;
  const double h1 = c[3] + c[4] * dT + c[8] * dT * dT;
  double h2 = 0, h3 = 0, h4 = 0;
  if (Reduced(f)) {
    h2 = c[5];
    h3 = c[9];
  } else {
    h2 = c[5] + c[6] * dT + c[7] * dT * dT;
    h3 = c[9] + c[10] * dT + c[11] * dT * dT;
    h4 = c[12] + c[13] * dT + c[14] * dT * dT;
  }
  return h0 + dp * (h1 + dp * (h2 + dp * (h3 + dp * h4)));
}

// Thermal part is the integral of cp/T at the reference pressure, pressure part is minus the
// integral of dv/dT over pressure. Like the enthalpy it is zero at the reference point.
double EntropyPolynomial(const th_fluid* f, double p, double t) {
  const Deltas d = About(p, t, f->p_ref, f->t_ref);
  const double dp = d.dp, dT = d.dT;
  const double t0k = f->t_ref + kThKelvin, tk = t + kThKelvin;
  const double* v = f->v_coef;
  const double* k = f->cp_coef;
  // Rewriting cp in powers of T instead of dT leaves a constant that integrates to the logarithm.
  // The remaining linear and quadratic terms combine into the second product, which vanishes with
  // dT.
  const double thermal = (f->cp_ref - k[0] * t0k + k[1] * t0k * t0k) * std::log(tk / t0k) +
                         (k[0] - k[1] * t0k + k[1] / 2 * dT) * dT;
  double pressure = -(v[0] + 2 * v[1] * dT) * dp;
  if (Reduced(f)) {
    pressure += -v[3] / 2 * dp * dp - v[5] / 3 * dp * dp * dp;
  } else {
    pressure += -(v[3] + 2 * v[7] * dT) / 2 * dp * dp - (v[5] + 2 * v[6] * dT) / 3 * dp * dp * dp -
                (v[9] + 2 * v[10] * dT) / 4 * dp * dp * dp * dp;
  }
  return thermal + pressure;
}

// The location line of the density error, printed whatever the no-warnings flag says.
[[noreturn]] void DensityNotPositive(const ThhNode* node) {
  KorFprintf(stderr, "\ndensity should be greater than zero.\n");
  if (node->submodel[0])
    KorFprintf(stderr, "Error in submodel %s instance %d\n", node->submodel, node->instance);
  else
    KorFprintf(stderr, "\nError in Thermal-Hydraulic Fluid %d\n", node->fi);
  KorExit(1);
}

// The state belongs to the fluid and to one property, so the check of cp does not share its record
// with that of conductivity or bulk modulus.
void CheckPositive(ThhNode* node, double value, int32_t* state, const char* message) {
  if (ThNotPositive(value, state)) tfnodeerror(node, message);
}

// Mode 3 updates the vapour pressures for the node temperature before a correction.
void PrepareCorrection(ThhNode* node) {
  if (ThFluid(node)->cav_mode == 3) tfupdatepvap(node->t, &node->fi);
}

// Chooses the family of correction functions: modes 2 and 3 go to the tf...corr functions, the
// other nonzero modes to the rb...corr functions.
bool ThreePhase(const th_fluid* f) { return f->cav_mode == 2 || f->cav_mode == 3; }

double TK(const ThhNode* node) { return *node->t + kThKelvin; }

}  // namespace

// Warns once per fluid and limit, not once per node. Values outside the range are still evaluated;
// only a temperature below absolute zero is changed, and that is written through the node's
// pointer, so later reads of the node see it.
void tfcheckrange(ThhNode* node) {
  if (ThNoWarnings()) return;
  th_fluid* f = ThFluid(node);
  if (*node->t < -kThKelvin) *node->t = -kThKelvin;
  const double p = *node->p, t = *node->t;
  const bool a = f->p_min > p && !f->p_min_reached;
  const bool b = p > f->p_max && !f->p_max_reached;
  const bool c = f->t_min > t && !f->t_min_reached;
  const bool d = t > f->t_max && !f->t_max_reached;
  const bool any = a || b || c || d;
  // Messages and flags are handled only in this mode. In another mode the flags stay clear, so the
  // discontinuity below is reported again until a call in mode 0 has set them.
  if (GetDisconMode() == 0) {
    if (a) {
      tfnodewarning(node, "\nMinimum pressure has been reached\n");
      f->p_min_reached = 1;
    } else if (b) {
      tfnodewarning(node, "\nMaximum pressure has been reached\n");
      f->p_max_reached = 1;
    }
    if (c) {
      tfnodewarning(node, "\nMinimum temperature has been reached\n");
      f->t_min_reached = 1;
    } else if (d) {
      tfnodewarning(node, "\nMaximum temperature has been reached\n");
      f->t_max_reached = 1;
    }
    if (any) KorFprintf(stderr, "This warning will not be displayed again\n");
  }
  // Evaluated from the flags as they were on entry, so the call that prints the first warning also
  // reports the discontinuity.
  if (any) {
    const int changed = 1;
    ReportDiscontinuity(&changed);
  }
}

double tfrholiq(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->is_userd > 0) {
    // User functions come ahead of the cached value, so rho_liq_ok has no effect for these fluids.
    // If neither a node function nor a user function is set the density is 0.
    return ThWithoutCavitation(node, [&] {
      if (f->is_userd == 1) return tfuser_rho(node->p, node->t, &node->fi);
      if (f->node_rho) return f->node_rho(node);
      if (f->user_rho) return f->user_rho(node->p, node->t, &node->fi, &f->cav_mode);
      return 0.0;
    });
  }
  if (node->rho_liq_ok) return node->rho_liq;
  if (f->bdftype > 0) return taitrho(node);
  tfcheckrange(node);
  const double v = VolumePolynomial(f, *node->p, *node->t);
  // The test is on the volume, before the division, since a zero or negative volume has no
  // meaningful density.
  if (ThNotPositive(v, &f->rho_liq_limit)) DensityNotPositive(node);
  return 1 / v;
}

// Liquid density first, then the gas and vapour correction. Without cavitation the liquid value is
// the result.
double tfrho(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->is_userd == 1) return tfuser_rho(node->p, node->t, &node->fi);
  if (f->node_rho) return f->node_rho(node);
  if (f->user_rho) return f->user_rho(node->p, node->t, &node->fi, &f->cav_mode);
  if (node->rho_ok) return node->rho;
  // tfrholiq returns the Tait density without a range check, so it is done here; for polynomial
  // fluids tfrholiq does it itself.
  if (f->bdftype > 0) tfcheckrange(node);
  const double rho_l = tfrholiq(node);
  if (f->cav_mode == 0) return rho_l;
  PrepareCorrection(node);
  return ThreePhase(f) ? tfrhocorr(node, rho_l) : rbrhocorr(node, rho_l);
}

double tfvs(ThhNode* node) { return 1 / tfrho(node); }

// The base viscosity comes from the Walther law in mode 3, the law text in mode 2 and the
// polynomial otherwise. All three end as dynamic viscosity before the correction.
double tfmu(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->is_userd == 1) return tfuser_mu(node->p, node->t, &node->fi);
  if (f->node_mu) return f->node_mu(node);
  if (f->user_mu) return f->user_mu(node->p, node->t, &node->fi, &f->cav_mode);
  if (node->mu_ok) return node->mu;
  tfcheckrange(node);
  const double p = *node->p;
  double t = *node->t;
  double mu = 0;
  if (f->visc_mode == 3) {
    // Inverts the fit of RegisterThFluidViscWalther_. With a = 9.418, b = 3.6845 and c = 0.7 at 40
    // degC the inner power is about 1.669, so nu is 46.7 - 0.7 = 46 cSt.
    const double nu = std::pow(10.0, std::pow(10.0, f->visc_walther_a) *
                                         std::pow(t + kThKelvin, -f->visc_walther_b)) -
                      f->visc_walther_c;
    // The density is taken at the reference pressure, not at the node pressure, so the dynamic
    // viscosity from this law depends on temperature alone. A density of 870 turns 46 cSt into
    // 0.040 Pa s.
    double pRef = kThRefPressure;
    mu = nu * 1e-6 * tfrholiqpti_(&pRef, &t, &node->fi);
  } else if (f->visc_mode == 2) {
    const double value = ThLawValue(f->visc_law, t, p);
    // Kind 2 is a kinematic viscosity in mm2/s and needs the liquid density at the node. The other
    // kinds are divided by 1000, so 40 becomes 0.04.
    mu = f->visc_kind == 2 ? value * 1e-6 * tfrholiq(node) : value / 1000;
  } else {
    mu = ViscosityPolynomial(f, p, t);
  }
  if (f->cav_mode == 0) return mu;
  const double rho_l = tfrholiq(node);
  PrepareCorrection(node);
  return ThreePhase(f) ? tfmucorr(node, rho_l, mu) : rbmucorr(node, rho_l, mu);
}

// Both factors include the gas and vapour correction, so this is the viscosity of the mixture.
double tfnu(ThhNode* node) {
  if (node->nu_ok) return node->nu;
  return tfmu(node) / tfrho(node);
}

double tfcp(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->is_userd == 1) return tfuser_cp(node->p, node->t, &node->fi);
  if (f->node_cp) return f->node_cp(node);
  if (f->user_cp) return f->user_cp(node->p, node->t, &node->fi);
  tfcheckrange(node);
  double cp = 0;
  if (f->bdftype > 0) {
    cp = taitcp(node);
  } else {
    cp = CpPolynomial(f, *node->p, *node->t);
    // Applies to the polynomial only; the Tait result is passed on as it comes.
    CheckPositive(node, cp, &f->cp_limit, "\nspecific heat should be greater than zero.\n");
  }
  if (f->cav_mode == 0) return cp;
  PrepareCorrection(node);
  return ThreePhase(f) ? tfcpcorr(node, cp) : rbcpcorr(node, cp);
}

double tflam(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->is_userd == 1) return tfuser_lam(node->p, node->t, &node->fi);
  if (f->node_lam) return f->node_lam(node);
  if (f->user_lam) return f->user_lam(node->p, node->t, &node->fi);
  tfcheckrange(node);
  double lam = 0;
  if (f->lam_mode == 2) {
    // A law text supplies the conductivity directly, with no scaling by lam_ref and without the
    // positive check of the polynomial branch.
    lam = ThLawValue(f->lam_law, *node->t, *node->p);
  } else {
    lam = ConductivityPolynomial(f, *node->p, *node->t);
    CheckPositive(node, lam, &f->lam_limit,
                  "\nThermal conductivity should be greater than zero.\n");
  }
  if (f->cav_mode == 0) return lam;
  PrepareCorrection(node);
  return ThreePhase(f) ? tflamcorr(node, lam) : rblamcorr(node, lam);
}

// Bulk modulus of the fluid itself, without the added compliance that tfbulk includes.
double tfbulkmix(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->node_bulk) return f->node_bulk(node);
  if (f->user_bulk) return f->user_bulk(node->p, node->t, &node->fi, &f->cav_mode);
  tfcheckrange(node);
  double bulk = 0, rho_l = 0;
  if (f->bdftype > 0) {
    bulk = taitbulk(node);
    // The Tait modulus does not need the density; it is fetched just for the correction.
    if (f->cav_mode > 0) rho_l = tfrholiq(node);
  } else {
    rho_l = tfrholiq(node);
    // K = -v / (dv/dp), with 1/v replaced by the density. A density of 870 and a derivative of
    // -7.2e-13 give about 1.6e9.
    bulk = -1 / (rho_l * VolumeDp(f, *node->p, *node->t));
  }
  CheckPositive(node, bulk, &f->bulk_limit, "\nBulk modulus should be greater than zero.\n");
  if (f->cav_mode == 0) return bulk;
  PrepareCorrection(node);
  return ThreePhase(f) ? tfbulkcorr(node, rho_l, bulk) : rbbulkcorr(node, rho_l, bulk);
}

double tfbulk(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->node_bulk) return f->node_bulk(node);
  if (f->user_bulk) return f->user_bulk(node->p, node->t, &node->fi, &f->cav_mode);
  // Compliances add, so the result is softer than the fluid for a positive extra compliance: 1.5e9
  // with 3.33e-10 gives 1/(6.67e-10 + 3.33e-10) = 1e9. The node and user functions above bypass
  // this addition.
  return 1 / (1 / tfbulkmix(node) + tfbulkcompliance(node));
}

// Built on tfbulkmix rather than tfbulk, so the extra compliance is left out as well.
double tfbulkliq(ThhNode* node) {
  return ThWithoutCavitation(node, [node] { return tfbulkmix(node); });
}

double tfalpha(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->is_userd == 1) return tfuser_alpha(node->p, node->t, &node->fi);
  if (f->node_alpha) return f->node_alpha(node);
  if (f->user_alpha) return f->user_alpha(node->p, node->t, &node->fi);
  tfcheckrange(node);
  double alpha = 0, rho_l = 0;
  if (f->bdftype > 0) {
    alpha = taitalpha(node);
    if (f->cav_mode > 0) rho_l = tfrholiq(node);
  } else {
    rho_l = tfrholiq(node);
    // Expansion is (dv/dT)/v, hence the product with density: 870 times 8e-7 gives 6.96e-4 per
    // kelvin.
    alpha = rho_l * VolumeDt(f, *node->p, *node->t);
  }
  if (f->cav_mode == 0) return alpha;
  PrepareCorrection(node);
  return ThreePhase(f) ? tfalphacorr(node, rho_l, alpha) : rbalphacorr(node, rho_l, alpha);
}

double tfalphaliq(ThhNode* node) {
  return ThWithoutCavitation(node, [node] { return tfalpha(node); });
}

double tfh(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->is_userd == 1) return tfuser_h(node->p, node->t, &node->fi);
  if (f->node_h) return f->node_h(node);
  if (f->user_h) return f->user_h(node->p, node->t, &node->fi);
  if (node->h_ok) return node->h;
  double h = 0;
  if (f->bdftype > 0) {
    h = taith(node);
  } else {
    tfcheckrange(node);
    h = EnthalpyPolynomial(f, *node->p, *node->t);
  }
  // Added before the correction, so the correction works on the liquid enthalpy at its final
  // level. ComputeOffset relies on this addition when it sets the offset to zero first.
  h += f->h_offset;
  if (f->cav_mode == 0) return h;
  PrepareCorrection(node);
  return ThreePhase(f) ? tfhcorr(node, h) : rbhcorr(node, h);
}

double tfhliq(ThhNode* node) {
  return ThWithoutCavitation(node, [node] { return tfh(node); });
}

double tfs(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->is_userd == 1) return tfuser_s(node->p, node->t, &node->fi);
  if (f->node_s) return f->node_s(node);
  if (f->user_s) return f->user_s(node->p, node->t, &node->fi);
  double s = 0;
  if (f->bdftype > 0) {
    s = taits(node);
  } else {
    tfcheckrange(node);
    s = EntropyPolynomial(f, *node->p, *node->t);
  }
  // Same order as in tfh: the level is fixed on the liquid entropy, then corrected.
  s += f->s_offset;
  if (f->cav_mode == 0) return s;
  PrepareCorrection(node);
  return ThreePhase(f) ? tfscorr(node, s) : rbscorr(node, s);
}

double tfsliq(ThhNode* node) {
  return ThWithoutCavitation(node, [node] { return tfs(node); });
}

// The caller supplies the bulk modulus, so the same formula serves a modulus with or without added
// compliance. For a Tait fluid without cavitation the argument is not used.
double tfgammab(ThhNode* node, double bulk) {
  th_fluid* f = ThFluid(node);
  double gamma = 0;
  if (f->bdftype > 0 && f->cav_mode == 0) {
    gamma = taitgamma(node);
  } else {
    const double cp = tfcp(node), alpha = tfalpha(node), rho = tfrho(node);
    // With cp = 1900, T = 313.15 K, alpha = 7e-4, bulk = 1.5e9 and rho = 870 the subtracted term
    // is about 265, so gamma is 1900/1635 = 1.16. Temperature must be absolute here.
    gamma = cp / (cp - TK(node) * alpha * alpha * bulk / rho);
  }
  // The raw value goes back unchecked and the limit states stay untouched while warnings are off.
  if (ThNoWarnings()) return gamma;
  if (ThNotPositive(gamma, &f->gamma_limit)) {
    tfnodeerror(node,
                "\nThe specific heat ratio gamma is negative; it should be greater than one "
                "according to the second principle of thermodynamics.\n");
  } else if (gamma < 1 && !f->gamma_reported && isoutputcall()) {
    // Reached only during an output call and once per fluid; evaluations between outputs give no
    // message and leave the flag clear.
    tfnodewarning(node,
                  "\nThe specific heat ratio gamma is between 0 and 1. It should be greater than "
                  "one according to the second principle of thermodynamics.\n");
    KorFprintf(stderr, "This warning will not be displayed again\n");
    f->gamma_reported = 1;
  }
  return gamma;
}

double tfgamma(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->node_gamma) return f->node_gamma(node);
  return tfgammab(node, tfbulkmix(node));
}

double tfbulkad(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->node_bulk_ad) return f->node_bulk_ad(node);
  const double bulk = tfbulk(node);
  // The direct formula is used for aeration models 2 and 3, for a cavitating fluid with almost no
  // gas (xtot below 1e-7) and when no spline exists (index -1). The cav_mode test comes first, so
  // xtot is not read without cavitation.
  if (f->aer_model == 2 || f->aer_model == 3 || (f->cav_mode > 0 && *node->xtot < 1e-7) ||
      f->gamma_spline == -1)
    return tfgammab(node, bulk) * bulk;
  return tfgammaspline(node) * bulk;
}

// Differs from tfbulkad in two ways: no added compliance, and gamma is computed directly instead
// of from the spline.
double tfbulkadmix(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->node_bulk_ad) return f->node_bulk_ad(node);
  const double bulk = tfbulkmix(node);
  return tfgammab(node, bulk) * bulk;
}

// Thermal diffusivity, with all three properties corrected for gas and vapour.
double tfdiff(ThhNode* node) { return tflam(node) / (tfcp(node) * tfrho(node)); }

// Generates three entry points per property: by node number, at a given p and t, and at p and t
// with explicit xtot and xu. The last two evaluate on a temporary node, so registered nodes are
// not used. The names are pasted: tfrho yields tfrhonode_, tfrhopti_ and tfrhopti2_.
#define TH_DEFINE_PROPERTY_FORMS(name)                                          \
  double name##node_(double* id) { return name(ThNodeOfNumber(*id)); }          \
  double name##pti_(double* p, double* t, int* fi) {                            \
    ThhNode node;                                                               \
    tffilltempnode(&node, p, t, *fi);                                           \
    return name(&node);                                                         \
  }                                                                             \
  double name##pti2_(double* p, double* t, int* fi, double* xtot, double* xu) { \
    ThhNode node;                                                               \
    tffilltempnode2(&node, p, t, *fi, xtot, xu);                                \
    return name(&node);                                                         \
  }
TH_DEFINE_PROPERTY_FORMS(tfrho)
TH_DEFINE_PROPERTY_FORMS(tfvs)
TH_DEFINE_PROPERTY_FORMS(tfmu)
TH_DEFINE_PROPERTY_FORMS(tfnu)
TH_DEFINE_PROPERTY_FORMS(tfcp)
TH_DEFINE_PROPERTY_FORMS(tflam)
TH_DEFINE_PROPERTY_FORMS(tfbulk)
TH_DEFINE_PROPERTY_FORMS(tfbulkmix)
TH_DEFINE_PROPERTY_FORMS(tfgamma)
TH_DEFINE_PROPERTY_FORMS(tfbulkad)
TH_DEFINE_PROPERTY_FORMS(tfbulkadmix)
TH_DEFINE_PROPERTY_FORMS(tfalpha)
TH_DEFINE_PROPERTY_FORMS(tfh)
TH_DEFINE_PROPERTY_FORMS(tfs)
TH_DEFINE_PROPERTY_FORMS(tfdiff)
#undef TH_DEFINE_PROPERTY_FORMS

double tfrholiqpti_(double* p, double* t, int* fi) { return ThAtPoint(p, t, fi, tfrholiq); }
double tfbulkliqpti_(double* p, double* t, int* fi) { return ThAtPoint(p, t, fi, tfbulkliq); }

// Short names that forward to the pti_ forms and hence include the cavitation correction.
double tfcp_(double* p, double* t, int* fi) { return tfcppti_(p, t, fi); }
double tflam_(double* p, double* t, int* fi) { return tflampti_(p, t, fi); }
double tfalpha_(double* p, double* t, int* fi) { return tfalphapti_(p, t, fi); }
double tfh_(double* p, double* t, int* fi) { return tfhpti_(p, t, fi); }
double tfdiff_(double* p, double* t, int* fi) { return tfdiffpti_(p, t, fi); }

namespace {
// Local copies are needed because the property functions take pressure and temperature by
// non-const pointer. The temperature is 20 degC.
double AtStandardConditions(double (*property)(double*, double*, int*), int* fi) {
  double p = kThRefPressure, t = 20;
  return property(&p, &t, fi);
}
}  // namespace

double tfrhostd_(int* fi) { return AtStandardConditions(tfrhopti_, fi); }
double tfnustd_(int* fi) { return AtStandardConditions(tfnupti_, fi); }
// Liquid only, whereas the density and viscosity above keep the correction of the fluid's
// cavitation mode.
double tfbulkliqstd_(int* fi) { return AtStandardConditions(tfbulkliqpti_, fi); }
