// Fixed transport correlations: the viscosity and the thermal conductivity of ordinary water
// substance (the 1985 formulations, the conductivity in its form for industrial use) and the
// viscosity of parahydrogen and normal hydrogen (a dilute-gas polynomial in T^(-1/3) and an
// excess part of two density forms).
#include <cmath>

#include "tpf_transport.h"

namespace {

// (i, j, Hij): Hij multiplies (1/Tr - 1)^i (rho_r - 1)^j.
struct WaterTerm {
  int i, j;
  double H;
};
constexpr WaterTerm kWaterMu[19] = {
    {0, 0, 0.5132047},  {1, 0, 0.3205656},   {4, 0, -0.7782567},  {5, 0, 0.1885447},
    {0, 1, 0.2151778},  {1, 1, 0.7317883},   {2, 1, 1.241044},    {3, 1, 1.476783},
    {0, 2, -0.2818107}, {1, 2, -1.070786},   {2, 2, -1.263184},   {0, 3, 0.1778064},
    {1, 3, 0.460504},   {2, 3, 0.2340379},   {3, 3, -0.4924179},  {0, 4, -0.0417661},
    {3, 4, 0.1600435},  {1, 5, -0.01578386}, {3, 6, -0.003629481}};

constexpr double kH2MolarMass = 2.01594;  // g/mol, for the molar density
constexpr double kH2Density = 2.0159;     // g/mol, for g/cm3 inside the excess forms

bool IsHydrogenModel(int model) { return model == 0 || model == 1; }

}  // namespace

double water_mu_(const double* T, const double* rho, const int* model) {
  if (*model != 0) return 0;
  const double Tr = *T / 647.226, rr = *rho / 317.763;
  const double c = 1 / Tr - 1, m = rr - 1;
  const double mu0 = std::sqrt(Tr) / (1 + (0.978197 + (0.579829 - 0.202354 / Tr) / Tr) / Tr);
  double ci[6] = {1, c, 0, 0, 0, 0}, mj[7] = {1, m, 0, 0, 0, 0, 0};
  for (int k = 2; k < 6; ++k) ci[k] = ci[k - 1] * c;
  for (int k = 2; k < 7; ++k) mj[k] = mj[k - 1] * m;
  double sum = 0;
  for (const WaterTerm& t : kWaterMu) sum += t.H * ci[t.i] * mj[t.j];
  return 5.5071e-05 * mu0 * std::exp(rr * sum);
}

double water_lambda_(const double* T, const double* rho, const int* model) {
  if (*model != 0) return 0;
  const double Tr = *T / 647.26, rr = *rho / 317.7;
  const double dT = std::fabs(Tr - 1) + 0.00308976;
  const double Q = 2 + 0.0822994 / std::pow(dT, 0.6);
  const double S = Tr >= 1 ? 1 / dT : 10.0932 / std::pow(dT, 0.6);
  const double lambda0 =
      std::sqrt(Tr) * (0.0102811 + Tr * (0.0299621 + Tr * (0.0156146 - 0.00422464 * Tr)));
  const double lambda1 =
      -0.39707 + 0.400302 * rr + 1.06 * std::exp(-0.171587 * (rr + 2.39219) * (rr + 2.39219));
  const double lambda2 =
      (0.0701309 / std::pow(Tr, 10) + 0.011852) * std::pow(rr, 1.8) *
          std::exp(0.642857 * (1 - std::pow(rr, 2.8))) +
      0.00169937 * S * std::pow(rr, Q) * std::exp(Q / (1 + Q) * (1 - std::pow(rr, 1 + Q))) -
      1.02 * std::exp(-4.11717 * std::pow(Tr, 1.5) - 6.17937 / std::pow(rr, 5));
  return (lambda0 + lambda1 + lambda2) * 1.0;
}

double h2_mu0_(const double* T, const int* model) {
  if (!IsHydrogenModel(*model)) return 0;
  static constexpr double c[9] = {-18.41091042788,   31.85762039455,    -23.08233586574,
                                  9.12981271473,     -2.16362638763,    0.3175128582601,
                                  -0.02773173035271, 0.001347359367871, -2.775671778154e-5};
  const double x = 1 / std::cbrt(*T);
  double sum = 0;
  for (double ck : c) sum = sum * x + ck;
  return 100 * *T * *T * x * sum;
}

double h2_mu_excess_low_(const double* T, const double* rhoM, const int*) {
  const double d = *rhoM * kH2Density / 1000;
  const double e = std::pow(d / 0.07, 1.5);
  const double A =
      320.3454676930223 * d * std::exp(1.2038168465343888 * e - 6e-6 * std::exp(127.2 * d));
  const double B = 10 + 7.2 * e * (e * e * e - 1);
  return 0.1 * A * std::exp((B - 17.63 / std::exp(58.75 * e * e)) / *T);
}

double h2_mu_excess_high_(const double* T, const double* rhoM, const int* model) {
  struct Form {
    double d0, g[7];
  };
  static constexpr Form kForms[2] = {
      {0.311,
       {59.50473265, 1.099399458, 8.987269839, 1231.422148, 18.95876508, -10.99981128,
        -381.3005056}},
      {0.0705565,
       {97718.27164811, -1157.010275059, 191.1147702539, -3186.427506942, 18.95048470537,
        -13.24266117873, 21.84151514282}}};
  if (!IsHydrogenModel(*model)) return 0;
  const Form& k = kForms[*model];
  const double* g = k.g;
  const double d = *rhoM * kH2Density / 1000;
  const double s = std::sqrt(d) * (d - k.d0) / k.d0, e = std::pow(d, 0.1);
  const double F = (g[0] * s / *T + g[1] * e / std::sqrt(*T) + g[2] + g[3] * s) / *T +
                   (g[4] * s + g[5] + g[6] * e);
  return 0.1 * (std::exp(F) - std::exp(g[2] / *T + g[5]));
}

double h2_mu_excess_(const double* T, const double* rho, const int* model) {
  if (!IsHydrogenModel(*model)) return 0;
  const double rhoM = *rho / kH2MolarMass;
  if (*T > 100) {
    const double T100 = 100, limit = 27;
    if (rhoM <= limit) return h2_mu_excess_low_(&T100, &rhoM, model);
    // Above 27 mol/L the high form, shifted for both models by the difference of the two
    // parahydrogen forms at 27 mol/L: normal hydrogen jumps there by the difference of the two
    // models' shifts, as its published correlation does.
    const double shift = 4.228342552335426;
    return h2_mu_excess_high_(&T100, &rhoM, model) + shift;
  }
  const double limit = 49 - 0.2204 * *T;
  if (rhoM <= limit) return h2_mu_excess_low_(T, &rhoM, model);
  return h2_mu_excess_low_(T, &limit, model) + h2_mu_excess_high_(T, &rhoM, model) -
         h2_mu_excess_high_(T, &limit, model);
}

double h2_mu_(const double* T, const double* rho, const int* model) {
  return (h2_mu0_(T, model) + h2_mu_excess_(T, rho, model)) * 1e-6;
}
