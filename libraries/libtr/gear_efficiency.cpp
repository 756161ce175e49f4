#include "gear_efficiency.h"

#include <algorithm>
#include <cmath>

#include "korcore.h"
#include "splines.h"
#include "tr_numeric.h"

namespace {

// Efficiencies are accepted up to this distance outside [0, 1].
constexpr double kEfficiencyTolerance = 1e-5;

// Data of one trmeshlosses_ call, read by its integrands.
struct MeshLossData {
  double normalForce;
  double load;
  double viscosity;
  double approach;
  double omega;
  double ratio;        // i = rw1 / rw2
  double ratioLength;  // i g
  double rho1, rho2;   // radii of curvature at the pitch point
  double modulus;
  double materialG;      // (alpha_p E')^0.54
  double rollingFactor;  // 9e7 b / cos(beta)
};
MeshLossData mesh;

}  // namespace

void trgearefficiency_(const double* v, const double* f, const double* vs, const double* fs,
                       const double* constant, const int* spline, const int* disc,
                       const int* source, double* eta, double* factor, int* warning) {
  double value;
  if (*source == kEfficiencySourceSigned) {
    value = getlspl2_(spline, v, f, disc);
  } else if (*source == kEfficiencySourceMagnitudes) {
    const double av = std::fabs(*v), af = std::fabs(*f);
    value = getlspl2_(spline, &av, &af, disc);
  } else {
    value = *constant;
  }
  *eta = value;
  if (value < -kEfficiencyTolerance || value > 1 + kEfficiencyTolerance) {
    *warning = 1;
    KorFprintf(stderr, "\nGear efficiency must be 0 < nu < 1");
  }
  // The value is used as it is, except where 1/eta has no finite value (an efficiency of 0):
  // there a driven gear needs 1/tolerance times the force instead of an infinite one.
  const double used = std::isinf(1 / value) ? kEfficiencyTolerance : value;
  const double tf = std::tanh(2 * *f / *fs);
  const double tv = std::tanh(2 * *v / *vs);
  *factor = 0.25 * (used * (1 + tf) * (1 + tv) + used * (1 - tf) * (1 - tv) +
                    (1 / used) * (1 + tf) * (1 - tv) + (1 / used) * (1 - tf) * (1 + tv));
}

double trslidingintegrand(const double* x) {
  // Friction coefficient after Benedict and Kelley.
  const double vs = std::fabs((1 + mesh.ratio) * *x - mesh.ratioLength);
  const double ve = (1 - mesh.ratio) * *x + mesh.ratioLength;
  const double w = 0.02966 * mesh.load;
  const double d = mesh.viscosity * vs * ve * ve * mesh.omega * mesh.omega * mesh.omega;
  double mu;
  if (d == 0) {
    mu = 0.1;
  } else {
    mu = d > w ? 0.0 : 0.0127 * std::log10(w / d);
    mu = std::min(mu, 0.1);
  }
  return mu * vs * mesh.normalForce * mesh.omega;
}

double trrollingintegrand(const double* x) {
  // Film thickness after Dowson and Higginson; traction proportional to the film.
  const double d = std::fabs(*x - mesh.approach);
  const double r = (mesh.rho1 + d) * (mesh.rho2 + d) / (mesh.rho1 + mesh.rho2 + 2 * d);
  const double ve = (1 - mesh.ratio) * *x + mesh.ratioLength;
  const double u = mesh.viscosity * mesh.omega * ve / (2 * mesh.modulus * r);
  const double w = std::max(mesh.load / (mesh.modulus * r), 1.0);
  const double h = 2.65 * r * std::pow(u, 0.7) * mesh.materialG * std::pow(w, -0.13);
  return mesh.rollingFactor * h * mesh.omega * ve;
}

void trmeshlosses_(const double* ft, const double* omega, const double* viscosity,
                   const double* pressureViscosity, const double* gf, const double* g,
                   const double* helixAngle, const double* pressureAngle, const double* rw1,
                   const double* rw2, const double* width, const double* modulus, const int* n,
                   double* normalForce, double* load, double* sliding, double* rolling) {
  const double cosBeta = std::cos(*helixAngle);
  const double sinAlpha = std::sin(*pressureAngle);
  *normalForce = std::fabs(*ft) / (std::cos(*pressureAngle) * cosBeta);
  *load = *normalForce * cosBeta / *width;

  mesh.normalForce = *normalForce;
  mesh.load = *load;
  mesh.viscosity = *viscosity;
  mesh.approach = *gf;
  mesh.omega = *omega;
  mesh.ratio = *rw1 / *rw2;
  mesh.ratioLength = mesh.ratio * *g;
  mesh.rho1 = *rw1 * sinAlpha / (cosBeta * cosBeta);
  mesh.rho2 = *rw2 * sinAlpha / (cosBeta * cosBeta);
  mesh.modulus = *modulus;
  mesh.materialG = std::pow(*pressureViscosity * *modulus, 0.54);
  mesh.rollingFactor = 9e7 * *width / cosBeta;

  const double start = 0.0;
  *sliding = std::fabs((1 / *g) * trtrapezoid_(&start, g, n, trslidingintegrand));
  *rolling = std::fabs((1 / *g) * trtrapezoid_(&start, g, n, trrollingintegrand));
}
