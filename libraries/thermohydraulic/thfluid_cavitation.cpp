// Three-phase liquid of the cavitation modes 2 and 3: liquid with dissolved gas, released
// gas and vapour. The released-gas fraction R rises smoothly from 0 at the saturation
// pressure ps to 1 at the high vapour pressure ph, the vapour fraction from 0 at ph to 1 at
// the low vapour pressure pl; every base property of the liquid becomes the property of
// the mixture.
#include "th_internal.h"

namespace {

// Listed from high to low pressure. With ps = 100000, ph = 20000 and pl = 10000, a pressure of
// 60000 lies in kRelease, 15000 in kVapour and 10000 in kAllVapour.
enum Region { kDissolved, kRelease, kVapour, kAllVapour };

// Regions as the corrections test them (the dissolved region only where ps is used).
Region RegionOf(double p, double ps, double ph, double pl) {
  // The order of the tests settles the limits: p equal to ps is still dissolved, p equal to ph
  // still counts as release with R = 1, and p equal to pl is already all vapour. tfrelease and
  // tfvapfrac return matching end values, so the mixture formulas join at these points.
  if (p >= ps) return kDissolved;
  if (p >= ph) return kRelease;
  if (p > pl) return kVapour;
  return kAllVapour;
}

// A fluid with a density user law and reduced polynomials has no cavitation: its vapour
// pressures are cleared when they are asked for.
bool UserWithoutCavitation(th_fluid* f) { return f->user_rho && f->degree == 2; }

// Both curves fall from 1 at v = 0 to 0 at v = 1, so the argument is the distance above the lower
// pressure limit and a larger v means less released gas. SmoothSlope has to choose by the same
// law, or the derivatives would no longer belong to the fraction.
double Smooth(const th_fluid* f, double v) {
  return f->psat_law == 1 ? tfsmooth9(&v) : tfsmooth7(&v);
}
double SmoothSlope(const th_fluid* f, double v) {
  return f->psat_law == 1 ? tfsmooth9d(&v) : tfsmooth7d(&v);
}

double TK(const ThhNode* node) { return *node->t + kThKelvin; }

// Common quantities of a correction at a node.
struct Mixture {
  th_fluid* f;
  // Copies taken when the struct is built; later changes to the node or the fluid do not reach
  // them. x is the gas mass per unit mass of mixture, 1 - x the liquid and vapour together. xu
  // takes the place of R * x in the formulas for aer_model 3.
  double p, x, xu, ph, pl;
};

Mixture MixtureOf(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  return {f, *node->p, *node->xtot, *node->xu, f->pvaph, f->pvapl};
}

// Volume of the liquid and vapour part per unit mass of mixture.
double LiquidVapourVolume(const Mixture& m, double phi, double rho_l, double rho_v) {
  return (1 - m.x) * ((1 - phi) / rho_l + phi / rho_v);
}

}  // namespace

// The bracket holds the first five terms of the series of 1 / (1 - x)^5, which makes the curve
// leave 1 as flatly as it reaches 0. At x = 0.5 the result is 0.5.
double tfsmooth9(double* v) {
  const double x = *v;
  const double u = 1 - x;
  return u * u * u * u * u * (1 + x * (5 + x * (15 + x * (35 + 70 * x))));
}

// Exact derivative of tfsmooth9 with respect to its argument. It vanishes at 0 and 1, so the
// fractions join their constant ends without a kink; at 0.5, y is 0.25 and the slope is -630 /
// 256, about -2.46.
double tfsmooth9d(double* v) {
  const double y = *v * (1 - *v);
  return -630 * y * y * y * y;
}

double tfsmooth7(double* v) {
  const double x = *v;
  const double u = 1 - x;
  return u * u * u * (1 + x * (3 + x * (6 + x * (-28 + 56 * x))));
}

// Derivative of tfsmooth7. On 0 to 1, y is at most 0.25, so 196 * y - 57 stays at or below -8 and
// the curve falls throughout; at 0.5 the slope is -1.
double tfsmooth7d(double* v) {
  const double y = *v * (1 - *v);
  return 2 * y * y * (196 * y - 57);
}

// Asking for the fraction can change the fluid, since pvaph is cleared for a user fluid without
// cavitation. A node_release callback replaces the whole calculation below it.
double tfrelease(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (UserWithoutCavitation(f)) {
    f->pvaph = 0;
    return 0;
  }
  if (f->node_release) return f->node_release(node);
  const double ps = tfpsat(node);
  // A value stored at the node takes precedence over the pressure comparison, but is looked at
  // after the call of tfpsat.
  if (node->release_ok) return node->release;
  const double p = *node->p, ph = f->pvaph;
  // These two tests also protect the division: a pressure that passes both lies strictly between
  // ph and ps, so ps - ph is positive. With ps = 100000, ph = 20000 and p = 60000, v is 0.5 and R
  // is 0.5 under either curve.
  if (p >= ps) return 0;
  if (p <= ph) return 1;
  return Smooth(f, (p - ph) / (ps - ph));
}

double tfreleasenode_(double* id) { return tfrelease(ThNodeOfNumber(*id)); }

double tfreleasepti_(double* p, double* t, int* fi) { return ThAtPoint(p, t, fi, tfrelease); }

double tfreleasedp(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (UserWithoutCavitation(f)) {
    f->pvaph = 0;
    return 0;
  }
  if (f->node_release_dp) return f->node_release_dp(node);
  const double ps = tfpsat(node), p = *node->p, ph = f->pvaph;
  if (p >= ps || p <= ph) return 0;
  // Chain rule with dv/dp = 1 / (ps - ph). The result is negative, as gas goes back into solution
  // when the pressure rises.
  return SmoothSlope(f, (p - ph) / (ps - ph)) / (ps - ph);
}

double tfreleasedpnode_(double* id) { return tfreleasedp(ThNodeOfNumber(*id)); }

// Derivative of R with respect to the gas mass fraction x, which acts through ps alone. It applies
// to psat_law 2, hence the direct use of tfsmooth7d, and is positive because more gas raises ps
// and lowers v.
double tfreleasedx(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  const double x = *node->xtot;
  if (f->psat_law != 2 || x == 0) return 0;
  const double ps = tfpsat(node), p = *node->p, ph = f->pvaph;
  if (!(ph < p && p < ps)) return 0;
  // k links gas content and saturation pressure as x / (1 - x) = k * (ps - ph), so dps/dx is 1 /
  // (k * (1 - x)^2), the last factor of the result.
  const double k = f->solubility * f->rho_gas0 / (f->rho_liq0 * kThRefPressure);
  const double capped = k * (kThPsatCap - ph);
  // From this x on, the relation would put ps at or above kThPsatCap. There ps is taken as
  // constant and its derivative as zero.
  if (x >= capped / (1 + capped)) return 0;
  double v = (p - ph) / (ps - ph);
  return tfsmooth7d(&v) * (-v / (ps - ph)) / (k * (1 - x) * (1 - x));
}

double tfreleasedt(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (UserWithoutCavitation(f)) {
    f->pvaph = 0;
    return 0;
  }
  if (f->cav_mode != 3) return 0;
  const double ps = tfpsat(node), p = *node->p, ph = f->pvaph;
  if (!(ph < p && p < ps)) return 0;
  // Differentiates v = (p - ph) / (ps - ph) with ps held constant, so temperature acts through ph
  // alone. p - ps is negative here, as is the slope, so a rising ph gives a rising R.
  return SmoothSlope(f, (p - ph) / (ps - ph)) * tfdpvaphdt(node) * (p - ps) /
         ((ps - ph) * (ps - ph));
}

double tfvapfrac(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (UserWithoutCavitation(f)) {
    f->pvaph = f->pvapl = 0;
    return 0;
  }
  if (f->node_vap) return f->node_vap(node);
  const double p = *node->p, ph = f->pvaph, pl = f->pvapl;
  // Testing ph before pl means that equal vapour pressures give a plain step from 0 to 1 and no
  // division by zero. Unlike R, this fraction uses the ninth-degree curve whatever psat_law is.
  if (p >= ph) return 0;
  if (p <= pl) return 1;
  double v = (p - pl) / (ph - pl);
  return tfsmooth9(&v);
}

double tfvapfracpti_(double* p, double* t, int* fi) { return ThAtPoint(p, t, fi, tfvapfrac); }

double tfvapfracdp(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (UserWithoutCavitation(f)) {
    f->pvaph = f->pvapl = 0;
    return 0;
  }
  if (f->node_vap_dp) return f->node_vap_dp(node);
  const double p = *node->p, ph = f->pvaph, pl = f->pvapl;
  if (p >= ph || p <= pl) return 0;
  double v = (p - pl) / (ph - pl);
  return tfsmooth9d(&v) / (ph - pl);
}

// Returns the temperature derivative of the vapour fraction and hands back that of ph through
// dpvaphdt. The user-fluid exit leaves dpvaphdt unwritten, so the caller has to set it beforehand.
double tfvapfracdt(ThhNode* node, double* dpvaphdt) {
  th_fluid* f = ThFluid(node);
  if (UserWithoutCavitation(f)) {
    f->pvaph = f->pvapl = 0;
    return 0;
  }
  const double p = *node->p, ph = f->pvaph, pl = f->pvapl;
  if (f->cav_mode != 3 || p >= ph) {
    *dpvaphdt = 0;
    return 0;
  }
  *dpvaphdt = tfdpvaphdt(node);
  // The fraction is constant below pl, but the slope of ph has already been stored, as tfalphacorr
  // needs it for the expansion of pure vapour.
  if (p <= pl) return 0;
  const double dpl = ThLawDerivative(f->pvapl_law, *node->t) * kThPaPerBar;
  double v = (p - pl) / (ph - pl);
  // Quotient rule with both limits moving: the slope of pl is weighted by ph - p and that of ph by
  // p - pl, so the nearer limit counts more.
  return tfsmooth9d(&v) * (-(dpl * (ph - p) + *dpvaphdt * (p - pl)) / ((ph - pl) * (ph - pl)));
}

// Zero unless the vapour pressures follow temperature (mode 3) and the node is below saturation.
// The factor turns the slope of the law from bar into Pa.
double tfdpvaphdt(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->cav_mode == 3 && tfpsat(node) > *node->p)
    return ThLawDerivative(f->pvaph_law, *node->t) * kThPaPerBar;
  return 0;
}

// Adds up the volumes of the phases per unit mass of mixture and inverts the sum. The pressure
// guard comes before MixtureOf, because the mixture keeps a copy of the pressure.
double tfrhocorr(ThhNode* node, double rho_l) {
  ThGuardPressure(node);
  const Mixture m = MixtureOf(node);
  double rho = 0;
  if (m.f->aer_model == 3) {
    const double phi = tfvapfrac(node);
    rho = 1 / (LiquidVapourVolume(m, phi, rho_l, tfrhovap(node)) + m.xu / tfrhogas(node));
  } else {
    switch (RegionOf(m.p, tfpsat(node), m.ph, m.pl)) {
      case kDissolved:
        // Dissolved gas adds mass but no volume. For rho_l = 850 and x = 0.001 the density becomes
        // about 850.85.
        rho = rho_l / (1 - m.x);
        break;
      case kRelease:
        rho = 1 / ((1 - m.x) / rho_l + tfrelease(node) * m.x / tfrhogas(node));
        break;
      case kVapour: {
        const double phi = tfvapfrac(node);
        // R is 1 below ph, so the whole gas fraction x takes up volume here.
        rho = 1 / (LiquidVapourVolume(m, phi, rho_l, tfrhovap(node)) + m.x / tfrhogas(node));
        break;
      }
      case kAllVapour:
        rho = 1 / (m.x / tfrhogas(node) + (1 - m.x) / tfrhovap(node));
        break;
    }
  }
  if (ThNotPositive(rho, &m.f->rho_limit))
    tfnodeerror(node, "\ndensity should be greater than zero.\n");
  return rho;
}

// Mean of the phase viscosities weighted by volume, not by mass. For aer_model 3 the mixture
// density serves as the inverse of the total volume; the other branches divide by the sum of the
// volumes a, b and c.
double tfmucorr(ThhNode* node, double rho_l, double mu_l) {
  ThGuardPressure(node);
  const Mixture m = MixtureOf(node);
  double mu = 0;
  if (m.f->aer_model == 3) {
    const double rho = tfrhocorr(node, rho_l);
    const double phi = tfvapfrac(node);
    mu = rho * ((1 - m.x) * ((1 - phi) * mu_l / rho_l + phi * m.f->mu_vap / tfrhovap(node)) +
                m.xu * m.f->mu_gas / tfrhogas(node));
  } else {
    switch (RegionOf(m.p, tfpsat(node), m.ph, m.pl)) {
      case kDissolved:
        mu = mu_l;
        break;
      case kRelease: {
        const double a = (1 - m.x) / rho_l, b = tfrelease(node) * m.x / tfrhogas(node);
        mu = (a * mu_l + b * m.f->mu_gas) / (a + b);
        break;
      }
      case kVapour: {
        const double phi = tfvapfrac(node);
        const double a = (1 - m.x) * (1 - phi) / rho_l, b = m.x / tfrhogas(node);
        const double c = (1 - m.x) * phi / tfrhovap(node);
        mu = (a * mu_l + b * m.f->mu_gas + c * m.f->mu_vap) / (a + b + c);
        break;
      }
      case kAllVapour: {
        const double b = m.x / tfrhogas(node), c = (1 - m.x) / tfrhovap(node);
        mu = (b * m.f->mu_gas + c * m.f->mu_vap) / (b + c);
        break;
      }
    }
  }
  if (ThNotPositive(mu, &m.f->mu_limit))
    tfnodeerror(node, "\nabsolute viscosity should be greater than zero.\n");
  return mu;
}

double tfcpcorr(ThhNode* node, double cp_l) {
  ThGuardPressure(node);
  const Mixture m = MixtureOf(node);
  th_fluid* f = m.f;
  double cp = 0, phi = 0;
  // Heat capacity is averaged by mass, so dissolved and released gas count alike and ps plays no
  // part.
  if (m.p >= m.ph) {
    cp = (1 - m.x) * cp_l + m.x * f->cp_gas;
  } else if (m.p > m.pl) {
    phi = tfvapfrac(node);
    cp = (1 - phi) * (1 - m.x) * cp_l + m.x * f->cp_gas + phi * (1 - m.x) * f->cp_vap;
  } else {
    phi = 1;
    cp = (1 - m.x) * f->cp_vap + m.x * f->cp_gas;
  }
  if (f->cav_mode == 3 && m.p < m.ph) {
    // Heat of vaporisation along the vapour-pressure law.
    const double tk = TK(node), n = f->gas_poly_n, ph = m.ph;
    const double dph = tfdpvaphdt(node);
    const double d2ph = ThLawSecondDerivative(f->pvaph_law, *node->t) * kThPaPerBar;
    const double scale = tk / (f->rho_vap0 * kThKelvin);
    const double p = ThFloored(m.p), pRef = ThFloored(f->cp_p_ref);
    double w = 0, a = 0, b = 0;
    // The power form divides by n - 1, so n = 1 needs the logarithm. In that case the
    // squared-slope term vanishes as well, and a carries the second derivative while b stays 0.
    if (n != 1) {
      const double e = 1 - 1 / n;
      w = scale / ((n - 1) * std::pow(ThFloored(ph), e)) * (std::pow(p, e) - std::pow(pRef, e));
      a = tk * dph * dph / ThFloored(ph) * (1 / n - 1);
      b = tk * d2ph;
    } else {
      w = scale * std::log(p / pRef);
      a = tk * d2ph;
    }
    // phi limits the vaporisation term to the mass that has evaporated; it was set to 1 above for
    // pressures at or below pl.
    cp -= (1 - m.x) * phi * w * (a + 2 * dph + b);
  }
  const bool notPositive = ThNotPositive(cp, &f->cp_limit);
  // In mode 3 the vaporisation term can pull the sum to zero or below, and no error is raised for
  // it. The check itself runs in every mode.
  if (notPositive && f->cav_mode != 3)
    tfnodeerror(node, "\nspecific heat should be greater than zero\n");
  return cp;
}

// Volume-weighted like the viscosity, but the liquid density is fetched here instead of being
// passed in. Multiplying by tfrhocorr divides by the total volume, so both must use the same
// rho_l.
double tflamcorr(ThhNode* node, double lambda_l) {
  ThGuardPressure(node);
  const Mixture m = MixtureOf(node);
  th_fluid* f = m.f;
  const double rho_l = tfrholiq(node);
  double lam = 0;
  if (f->aer_model == 3) {
    const double rho = tfrhocorr(node, rho_l), phi = tfvapfrac(node);
    lam = rho * ((1 - m.x) * ((1 - phi) * lambda_l / rho_l + phi * f->lam_vap / tfrhovap(node)) +
                 m.xu * f->lam_gas / tfrhogas(node));
  } else {
    switch (RegionOf(m.p, tfpsat(node), m.ph, m.pl)) {
      case kDissolved:
        lam = lambda_l;
        break;
      case kRelease:
        lam = ((1 - m.x) / rho_l * lambda_l + tfrelease(node) * m.x / tfrhogas(node) * f->lam_gas) *
              tfrhocorr(node, rho_l);
        break;
      case kVapour: {
        const double phi = tfvapfrac(node);
        lam = ((1 - m.x) * ((1 - phi) * lambda_l / rho_l + phi * f->lam_vap / tfrhovap(node)) +
               m.x * f->lam_gas / tfrhogas(node)) *
              tfrhocorr(node, rho_l);
        break;
      }
      case kAllVapour: {
        const double b = m.x / tfrhogas(node), c = (1 - m.x) / tfrhovap(node);
        lam = (b * f->lam_gas + c * f->lam_vap) / (b + c);
        break;
      }
    }
  }
  if (ThNotPositive(lam, &f->lam_limit))
    tfnodeerror(node, "\nThermal conductivity should be greater than zero");
  return lam;
}

double tfbulkcorr(ThhNode* node, double rho_l, double bulk_l) {
  ThGuardPressure(node);
  const Mixture m = MixtureOf(node);
  const double bulk_g = m.f->gas_poly_n * ThFloored(m.p);  // polytropic gas and vapour
  // Total volume divided by the sum of volume over stiffness, as for phases under one common
  // pressure. A little gas dominates: volumes 0.999 and 0.001 with moduli 1.5e9 and 1.5e5 give
  // about 1.36e8.
  auto mean = [&](double a, double b, double c) {
    return (a + b + c) / (a / bulk_l + (b + c) / bulk_g);
  };
  if (m.f->aer_model == 3) {
    const double phi = tfvapfrac(node);
    return mean((1 - m.x) * (1 - phi) / rho_l, m.xu / tfrhogas(node),
                (1 - m.x) * phi / tfrhovap(node));
  }
  switch (RegionOf(m.p, tfpsat(node), m.ph, m.pl)) {
    case kDissolved:
      return bulk_l;
    case kRelease:
      return mean((1 - m.x) / rho_l, tfrelease(node) * m.x / tfrhogas(node), 0);
    case kVapour: {
      const double phi = tfvapfrac(node);
      return mean((1 - m.x) * (1 - phi) / rho_l, m.x / tfrhogas(node),
                  (1 - m.x) * phi / tfrhovap(node));
    }
    case kAllVapour:
      break;
  }
  return bulk_g;
}

// Compliance caused by the fractions changing with pressure: the volume gained by release or
// evaporation, divided by the mixture volume. tfbulkcorr does not contain it, as its mean holds
// the fractions fixed. It is 0 where both fractions are constant.
double tfbulkcompliance(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  if (f->is_userd == 1 || f->node_bulk || f->user_rho || f->cav_mode == 0) return 0;
  if (f->cav_mode == 1) return rbbulkcompliance(node);
  // Has to come before MixtureOf, which copies pvaph and pvapl; a later update would not reach the
  // region test.
  if (f->cav_mode == 3) tfupdatepvap(node->t, &node->fi);
  const Mixture m = MixtureOf(node);
  const double rho_l = tfrholiq(node);
  if (f->aer_model == 3) {
    const double phi = tfvapfrac(node), rho_v = tfrhovap(node);
    // Evaporating mass trades liquid volume for vapour volume, hence the difference of the inverse
    // densities. The minus sign turns the negative pressure slope into a positive compliance.
    return -tfvapfracdp(node) * (1 - m.x) * (1 / rho_v - 1 / rho_l) /
           (LiquidVapourVolume(m, phi, rho_l, rho_v) + m.xu / tfrhogas(node));
  }
  switch (RegionOf(m.p, tfpsat(node), m.ph, m.pl)) {
    case kRelease:
      return -m.x * tfreleasedp(node) / tfrhogas(node) /
             ((1 - m.x) / rho_l + tfrelease(node) * m.x / tfrhogas(node));
    case kVapour: {
      const double phi = tfvapfrac(node), rho_v = tfrhovap(node);
      return -tfvapfracdp(node) * (1 - m.x) * (1 / rho_v - 1 / rho_l) /
             (LiquidVapourVolume(m, phi, rho_l, rho_v) + m.x / tfrhogas(node));
    }
    default:
      return 0;
  }
}

// Temperature derivative of the mixture volume divided by that volume. Each phase contributes its
// own expansion, and the changing fractions add the volume that moves from one phase to another.
double tfalphacorr(ThhNode* node, double rho_l, double alpha_l) {
  ThGuardPressure(node);
  const Mixture m = MixtureOf(node);
  const double tk = TK(node);
  // Starts at 0 because tfvapfracdt can return without writing it.
  double dph = 0;
  const double dphidt = tfvapfracdt(node, &dph);
  const double n = m.f->gas_poly_n;
  // The test for a slope also keeps ph out of the denominator when the vapour pressure is constant
  // or zero.
  const double a_v = 1 / tk + (dph != 0 ? dph / (n * m.ph) : 0);  // vapour expansion
  if (m.f->aer_model == 3) {
    const double phi = tfvapfrac(node), rho_v = tfrhovap(node), rho_g = tfrhogas(node);
    return ((1 - m.x) * (((1 - phi) * alpha_l - dphidt) / rho_l + (phi * a_v + dphidt) / rho_v) +
            m.xu / rho_g / tk) /
           (LiquidVapourVolume(m, phi, rho_l, rho_v) + m.xu / rho_g);
  }
  switch (RegionOf(m.p, tfpsat(node), m.ph, m.pl)) {
    case kDissolved:
      return alpha_l;
    case kRelease: {
      const double r = tfrelease(node), rho_g = tfrhogas(node);
      // The gas volume x * R / rho_g grows in two ways, through more released gas and through
      // expansion at 1 / T.
      return ((1 - m.x) / rho_l * alpha_l + m.x / rho_g * (tfreleasedt(node) + r / tk)) /
             ((1 - m.x) / rho_l + m.x * r / rho_g);
    }
    case kVapour: {
      const double phi = tfvapfrac(node), rho_v = tfrhovap(node), rho_g = tfrhogas(node);
      return ((1 - m.x) / rho_l * ((1 - phi) * alpha_l - dphidt) + m.x / rho_g / tk +
              (1 - m.x) / rho_v * (dphidt + phi * a_v)) /
             ((1 - m.x) * (1 - phi) / rho_l + m.x / rho_g + (1 - m.x) * phi / rho_v);
    }
    case kAllVapour:
      break;
  }
  const double rho_v = tfrhovap(node), rho_g = tfrhogas(node);
  return (m.x / rho_g / tk + (1 - m.x) / rho_v * a_v) / (m.x / rho_g + (1 - m.x) / rho_v);
}

// Enthalpy is averaged by mass. The gas counts in full whether dissolved or released, so neither
// ps nor xu is needed.
double tfhcorr(ThhNode* node, double h_l) {
  ThGuardPressure(node);
  const Mixture m = MixtureOf(node);
  const double h_g = tfhgas(node);
  if (m.p >= m.ph) return m.x * h_g + (1 - m.x) * h_l;
  if (m.p > m.pl) {
    const double phi = tfvapfrac(node);
    return m.x * h_g + (1 - m.x) * (1 - phi) * h_l + (1 - m.x) * phi * tfhvap(node);
  }
  return m.x * h_g + (1 - m.x) * tfhvap(node);
}

double tfsvap(ThhNode* node) {
  th_fluid* f = ThFluid(node);
  const double tk = TK(node), t0k = f->h_t_ref + kThKelvin;
  const double integral = ThPolytropicIntegral(*node->p, f->h_p_ref, f->gas_poly_n);
  double s =
      f->s_ref + f->cp_vap * std::log(tk / t0k) - f->pvaph / (kThKelvin * f->rho_vap0) * integral;
  // Together with the previous term this is the temperature derivative of T * ph, that is ph + T *
  // dph/dT. With constant vapour pressures the second part drops out.
  if (f->cav_mode == 3) s -= tk / (kThKelvin * f->rho_vap0) * tfdpvaphdt(node) * integral;
  return s;
}

double tfscorr(ThhNode* node, double s_l) {
  ThGuardPressure(node);
  const Mixture m = MixtureOf(node);
  th_fluid* f = m.f;
  const double tk = TK(node), t0k = f->h_t_ref + kThKelvin;
  const double integral = ThPolytropicIntegral(m.p, f->h_p_ref, f->gas_poly_n);
  const double g = kThRefPressure / (kThKelvin * f->rho_gas0);
  // The temperature part of the gas entropy applies to all of x, even while dissolved. The
  // pressure part with g applies to free gas: none when dissolved, R * x during release, x below
  // ph, and xu for aer_model 3.
  const double e = m.x * (f->cp_gas * std::log(tk / t0k) + f->s_ref);
  if (f->aer_model == 3) {
    const double phi = tfvapfrac(node);
    return e + (1 - m.x) * ((1 - phi) * s_l + phi * tfsvap(node)) - m.xu * g * integral;
  }
  switch (RegionOf(m.p, tfpsat(node), m.ph, m.pl)) {
    case kDissolved:
      return e + (1 - m.x) * s_l;
    case kRelease:
      return e + (1 - m.x) * s_l - tfrelease(node) * m.x * g * integral;
    case kVapour: {
      const double phi = tfvapfrac(node);
      return e + (1 - m.x) * (1 - phi) * s_l + (1 - m.x) * phi * tfsvap(node) - m.x * g * integral;
    }
    case kAllVapour:
      break;
  }
  return e + (1 - m.x) * tfsvap(node) - m.x * g * integral;
}

// The functions from here on evaluate the corrections for a given pressure, temperature and fluid
// index instead of a node. The liquid properties are passed by value and must belong to that same
// state, since the mixture formulas use them as they are.
double tfrhocorrpti_(double* p, double* t, int* fi, double rho_l) {
  return ThAtPoint(p, t, fi, tfrhocorr, rho_l);
}
double tfmucorrpti_(double* p, double* t, int* fi, double rho_l, double mu_l) {
  return ThAtPoint(p, t, fi, tfmucorr, rho_l, mu_l);
}
double tfcpcorrpti_(double* p, double* t, int* fi, double cp_l) {
  return ThAtPoint(p, t, fi, tfcpcorr, cp_l);
}
double tflamcorrpti_(double* p, double* t, int* fi, double lambda_l) {
  return ThAtPoint(p, t, fi, tflamcorr, lambda_l);
}
double tfbulkcorrpti_(double* p, double* t, int* fi, double rho_l, double bulk_l) {
  return ThAtPoint(p, t, fi, tfbulkcorr, rho_l, bulk_l);
}
double tfalphacorrpti_(double* p, double* t, int* fi, double rho_l, double alpha_l) {
  return ThAtPoint(p, t, fi, tfalphacorr, rho_l, alpha_l);
}
double tfhcorrpti_(double* p, double* t, int* fi, double h_l) {
  return ThAtPoint(p, t, fi, tfhcorr, h_l);
}
double tfscorrpti_(double* p, double* t, int* fi, double s_l) {
  return ThAtPoint(p, t, fi, tfscorr, s_l);
}
