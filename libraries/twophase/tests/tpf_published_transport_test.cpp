// Viscosity and thermal conductivity of the built-in fluids on their own database rows
// against the published correlations the rows belong to: the dilute-gas viscosity of every
// fluid with the composite viscosity against the check values the papers print, and, at a
// dense state, against the correlation evaluated here independently in the paper's own
// variables and constants (molar mass, Lennard-Jones pair, collision integral, second
// viscosity virial coefficient, residual); the conductivity near the critical point, its
// critical enhancement computed here from the crossover model of the paper with the
// fluid's equation of state.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "twophase_test_support.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Avogadro's number times 1e-24: N_A sigma^3 in L/mol for sigma in nm.
constexpr double kAvogadroNm3 = 0.6022137;

// exp(sum of a_i (ln T*)^i).
double ExpLog(const std::vector<double>& a, double Tstar) {
  const double l = std::log(Tstar);
  double sum = 0, power = 1;
  for (double ai : a) {
    sum += ai * power;
    power *= l;
  }
  return std::exp(sum);
}

// Collision integral Omega(2,2) of the Lennard-Jones potential in Neufeld's form.
double Neufeld(double Tstar) {
  return 1.16145 * std::pow(Tstar, -0.14874) + 0.52487 * std::exp(-0.7732 * Tstar) +
         2.16178 * std::exp(-2.43787 * Tstar);
}

// Dilute gas with a reduced cross section: C sqrt(M T) / (sigma^2 S), uPa s.
double CrossSection(double C, double M, double T, double sigma, double S) {
  return C * std::sqrt(M * T) / (sigma * sigma * S);
}

// The reduced second viscosity virial coefficient of these correlations:
// sum b_i T*^(-i/4), i = 0..6, + b7 T*^-2.5 + b8 T*^-5.5.
double VogelBStar(double Tstar) {
  static const double b[9] = {-19.572881, 219.73999,  -1015.3226, 2471.01251, -3375.1717,
                              2491.6597,  -787.26086, 14.085455,  -0.34664158};
  double sum = 0;
  for (int i = 0; i <= 6; ++i) sum += b[i] * std::pow(Tstar, -0.25 * i);
  return sum + b[7] * std::pow(Tstar, -2.5) + b[8] * std::pow(Tstar, -5.5);
}

// The initial-density factor 1 + B rho_m with B = N_A sigma^3 B*(T / epsK).
double InitialDensity(double T, double x, double sigma, double epsK) {
  return 1 + kAvogadroNm3 * sigma * sigma * sigma * VogelBStar(T / epsK) * x;
}

// The form of the Vogel and Huber correlations: eta0 (1 + B rho_m) + unit (sum e_ij delta^i
// tau^j + f (delta / (delta0 - delta) - delta / delta0)), with e[i - 2][j] for i = 2.. and
// j = 0..2, tau = Tc / T, delta = rho_m / rhoc and delta0 = d0 + d1 / sqrt(tau); unit 1000 for
// a residual in mPa s.
struct PoleForm {
  double M, sigma, epsK, Tc, rhoc;
  std::vector<std::array<double, 3>> e;
  double f, d0, d1, unit;
};
std::function<double(double, double)> WithPole(std::function<double(double)> eta0, PoleForm c) {
  return [eta0, c](double T, double rho) {
    const double tau = c.Tc / T, x = rho / c.M, delta = x / c.rhoc;
    const double delta0 = c.d0 + c.d1 / std::sqrt(tau);
    double sum = c.f * (delta / (delta0 - delta) - delta / delta0);
    for (size_t i = 0; i < c.e.size(); ++i)
      for (int j = 0; j < 3; ++j) sum += c.e[i][j] * std::pow(delta, i + 2) * std::pow(tau, j);
    return eta0(T) * InitialDensity(T, x, c.sigma, c.epsK) + c.unit * sum;
  };
}

// sum N_k tau^t_k delta^d_k exp(-gamma_k delta^l_k) (Lemmon and Jacobsen 2004).
struct Term {
  double N, t, d, l, gamma;
};
double TermSum(const std::vector<Term>& terms, double tau, double delta) {
  double sum = 0;
  for (const Term& k : terms)
    sum +=
        k.N * std::pow(tau, k.t) * std::pow(delta, k.d) * std::exp(-k.gamma * std::pow(delta, k.l));
  return sum;
}

// The ethylene sum of Holland, Eaton and Hanley (1983) at T and density g (g/cm3), in the
// unit of its coefficients.
double HollandSum(double T, double g, const double* G, const double* j) {
  const double u = std::cbrt(T), q = (g - 0.221) / 0.221;
  double sum = G[0] / T + G[1] / (u * u) + G[2] / u + G[3] + G[4] * u + G[5] * u * u + G[6] * T +
               G[7] * u * u * u * u + G[8] * std::pow(u, 5);
  const double excess = std::exp(std::pow(g, 0.1) * (j[1] + j[2] / std::pow(T, 1.5)) +
                                 q * std::sqrt(g) * (j[4] + j[5] / T + j[6] / (T * T)));
  return sum + std::exp(j[0] + j[3] / T) * (excess - 1);
}

// The dilute gas of nitrogen (Lemmon and Jacobsen, Int. J. Thermophys. 25, 21 (2004)) and of
// methane (Friend, Ely and Ingham, J. Phys. Chem. Ref. Data 18, 583 (1989): 10.50 sqrt(T*) /
// Omega(T*), T* = T / 174 K), uPa s.
double NitrogenEta0(double T) {
  const double S = ExpLog({0.431, -0.4623, 0.08406, 0.005341, -0.00331}, T / 98.94);
  return CrossSection(0.0266958, 28.01348, T, 0.3656, S);
}
double MethaneEta0(double T) {
  static const double C[9] = {-3.0328138281, 16.918880086,  -37.189364917,
                              41.288861858,  -24.615921140, 8.9488430959,
                              -1.8739245042, 0.20966101390, -9.6570437074e-3};
  const double Ts = T / 174;
  double inverse = 0;
  for (int i = 0; i < 9; ++i) inverse += C[i] * std::pow(Ts, (i - 3) / 3.0);
  return 10.50 * std::sqrt(Ts) * inverse;
}

// A composite-viscosity fluid: its row, the published dilute-gas viscosity (uPa s), the
// published correlation at (T, mass density), the printed check values and a dense state.
struct ViscosityCase {
  int row;
  const char* correlation;
  std::function<double(double T)> dilute;
  std::function<double(double T, double rho)> total;
  std::vector<std::pair<double, double>> checks;  // (T, eta0 uPa s) as printed
  double checkTolerance;                          // relative: the printed digits
  double T, rho;                                  // dense state, K and kg/m3
};

// At the dense state the row and the paper differ only by their molar masses and diameters
// (sixth digit) and, for n-heptane and xenon, by the fitted dilute term.
constexpr double kDenseTolerance = 1e-3;

std::vector<ViscosityCase> ViscosityCases() {
  std::vector<ViscosityCase> cases;
  // Nitrogen and oxygen, Lemmon and Jacobsen, Int. J. Thermophys. 25, 21 (2004).
  {
    const double M = 28.01348;
    auto eta0 = NitrogenEta0;
    const std::vector<Term> r = {{10.72, 0.1, 2, 0, 0},
                                 {0.03989, 0.25, 10, 1, 1},
                                 {0.001208, 3.2, 12, 1, 1},
                                 {-7.402, 0.9, 2, 2, 1},
                                 {4.62, 0.3, 1, 3, 1}};
    cases.push_back(
        {2,
         "Lemmon and Jacobsen (2004), nitrogen",
         eta0,
         [=](double T, double rho) { return eta0(T) + TermSum(r, 126.192 / T, rho / M / 11.1839); },
         {{300, 17.8771}, {100, 6.90349}},
         5e-6,
         100,
         25 * M});
  }
  {
    const double M = 31.9988;
    auto eta0 = [M](double T) {
      const double S = ExpLog({0.431, -0.4623, 0.08406, 0.005341, -0.00331}, T / 118.5);
      return CrossSection(0.0266958, M, T, 0.3428, S);
    };
    const std::vector<Term> r = {{17.67, 0.05, 1, 0, 0},
                                 {0.4042, 0, 5, 0, 0},
                                 {0.0001077, 2.1, 12, 0, 0},
                                 {0.351, 0, 8, 1, 1},
                                 {-13.67, 0.5, 1, 2, 1}};
    cases.push_back(
        {3,
         "Lemmon and Jacobsen (2004), oxygen",
         eta0,
         [=](double T, double rho) { return eta0(T) + TermSum(r, 154.581 / T, rho / M / 13.63); },
         {{300, 20.6307}, {100, 7.70243}},
         5e-6,
         100,
         35 * M});
  }
  // Carbon dioxide, Fenghour, Wakeham and Vesovic, J. Phys. Chem. Ref. Data 27, 31 (1998):
  // eta0 = 1.00697 sqrt(T) / G*(T / 251.196 K), excess in the mass density.
  {
    auto eta0 = [](double T) {
      return 1.00697 * std::sqrt(T) /
             ExpLog({0.235156, -0.491266, 5.211155e-2, 5.347906e-2, -1.537102e-2}, T / 251.196);
    };
    cases.push_back({4,
                     "Fenghour, Wakeham and Vesovic (1998), carbon dioxide",
                     eta0,
                     [=](double T, double rho) {
                       const double Ts = T / 251.196;
                       return eta0(T) + 0.4071119e-2 * rho + 0.7198037e-4 * rho * rho +
                              0.2411697e-16 * std::pow(rho, 6) / (Ts * Ts * Ts) +
                              0.2971072e-22 * std::pow(rho, 8) -
                              0.1627888e-22 * std::pow(rho, 8) / Ts;
                     },
                     {{300, 15.0139}},
                     5e-6,
                     300,
                     800});
  }
  // Ammonia, Fenghour et al., J. Phys. Chem. Ref. Data 24, 1649 (1995): eta0 = 2.1357
  // sqrt(M T) / (sigma^2 S*), the thirteen-term B* in T*^(-i/2), excess d_ij rho^i / T*^j.
  {
    const double M = 17.03026, sigma = 0.2957, eps = 386;
    auto eta0 = [=](double T) {
      return CrossSection(2.1357, M, T, sigma,
                          ExpLog({4.9931822, -0.61122364, 0, 0.18535124, -0.11160946}, T / eps));
    };
    cases.push_back(
        {7,
         "Fenghour et al. (1995), ammonia",
         eta0,
         [=](double T, double rho) {
           static const double c[13] = {-1.7999496, 46.692621,  -534.60794, 3360.4074,  -13019.164,
                                        33414.23,   -58711.743, 71426.686,  -59834.012, 33652.741,
                                        -12027.35,  2434.8205,  -208.07957};
           const double Ts = T / eps, x = rho / M;
           double Bstar = 0;
           for (int i = 0; i < 13; ++i) Bstar += c[i] * std::pow(Ts, -0.5 * i);
           const double s = 1 / Ts;
           const double excess =
               x * x * (0.219664285 * s * s - 0.083651107 * std::pow(s, 4)) +
               x * x * x * (0.0017366936 - 0.0064250359 * s) +
               std::pow(x, 4) * (0.000167668649 * s * s - 0.000149710093 * s * s * s +
                                 7.7012274e-5 * std::pow(s, 4));
           return eta0(T) * (1 + kAvogadroNm3 * std::pow(sigma, 3) * Bstar * x) + excess;
         },
         {{300, 10.1876}},
         5e-6,
         300,
         35 * M});
  }
  // R123, Tanaka and Sotani, Int. J. Thermophys. 17, 293 (1996): polynomials in T and the
  // mass density.
  {
    auto eta0 = [](double T) { return 0.05099859 * T - 2.273638 - 2.402786e-5 * T * T; };
    cases.push_back({10,
                     "Tanaka and Sotani (1996), R123",
                     eta0,
                     [=](double T, double rho) {
                       return eta0(T) - 176.2849 - 0.02226484 * rho + 5.550623e-5 * rho * T +
                              (6.161902e-5 * rho - 0.1009812 - 8.84048e-8 * rho * rho) * rho -
                              322295.1 / (rho - 1828.263);
                     },
                     {{300, 10.8634}},
                     5e-6,
                     300,
                     1450});
  }
  // R125, Huber and Laesecke, Ind. Eng. Chem. Res. 45, 4447 (2006).
  {
    const double M = 120.0214, sigma = 0.5235, eps = 237.077;
    auto eta0 = [=](double T) { return CrossSection(0.0266958, M, T, sigma, Neufeld(T / eps)); };
    cases.push_back({11,
                     "Huber and Laesecke (2006), R125",
                     eta0,
                     WithPole(eta0, {M,
                                     sigma,
                                     eps,
                                     339.173,
                                     4.779,
                                     {{0, 0, 0.0056774484}, {0, -0.00509666198, 0}},
                                     0.141256365,
                                     3.03379692,
                                     0.299246403,
                                     1000}),
                     {{300, 13.0385}},
                     5e-6,
                     280,
                     1300});
  }
  // R134a, Huber, Laesecke and Perkins, Ind. Eng. Chem. Res. 42, 3163 (2003).
  {
    const double M = 102.031, sigma = 0.46893, eps = 299.363;
    auto eta0 = [=](double T) {
      return CrossSection(0.021357, M, T, sigma, ExpLog({0.355404, -0.464337, 0.0257353}, T / eps));
    };
    cases.push_back(
        {12,
         "Huber, Laesecke and Perkins (2003), R134a",
         eta0,
         [=](double T, double rho) {
           const double Tr = T / 374.21, delta = rho / M / 5.0170613;
           const double delta0 =
               3.16369563558749 / (1 - 0.0890173375206413 * Tr + 0.100035294666835 * Tr * Tr);
           const double a = -0.0206900719208074, b = 0.214763319539703;
           const double c = -0.00351593274583689 * delta + 0.000356029548982822 * std::pow(Tr, -6) +
                            0.00211101816245159 * std::pow(Tr, -2) +
                            0.0139601414830897 / std::sqrt(Tr) - 0.00456435019673489 * Tr * Tr;
           return eta0(T) * InitialDensity(T, rho / M, sigma, eps) +
                  1000 * (a * delta + c * delta * delta + b / (delta0 - delta) - b / delta0);
         },
         {{300, 11.9215}},
         2e-5,
         300,
         1200});
  }
  // Ethylene, Holland, Eaton and Hanley, J. Phys. Chem. Ref. Data 12, 917 (1983): the whole
  // viscosity in 1e-7 Pa s.
  {
    static const double G[9] = {-3509822.5018, 2500840.6184,  -583655.40744,
                                4554.9146583,  22881.683403,  -4731.8682077,
                                450.22249258,  -21.490688088, 0.41649263233};
    static const double j[7] = {-4.8544486732, 13.033585236,  27808.928908, -1824.1971308,
                                1.5913024509,  -205.13573927, -39478.454708};
    auto total = [](double T, double rho) { return HollandSum(T, rho / 1000, G, j) / 10; };
    cases.push_back({27,
                     "Holland, Eaton and Hanley (1983), ethylene",
                     [=](double T) { return total(T, 0); },
                     total,
                     {{300, 10.3608}},
                     5e-6,
                     200,
                     550});
  }
  // Methane, Friend, Ely and Ingham (1989).
  {
    auto eta0 = MethaneEta0;
    cases.push_back({28,
                     "Friend, Ely and Ingham (1989), methane",
                     eta0,
                     [=](double T, double rho) {
                       const double t = T / 190.551, d = rho / 16.043 / 10.139;
                       const double r =
                           d * (0.41250137 - 0.14390912 / t) +
                           d * d * (0.10366993 + 0.40287464 / t - 0.24903524 / std::pow(t, 1.5)) +
                           d * d * d * (-0.12953131 + 0.06575776 / (t * t)) +
                           std::pow(d, 4) * (0.02566628 - 0.03716526 / t);
                       return eta0(T) + 12.149 * r / (1 + (0.03533815 / t - 0.38798341) * d);
                     },
                     {{100, 3.95}, {400, 14.23}},
                     2e-3,
                     150,
                     350});
  }
  // Propane, Vogel, Kuechenmeister, Bich and Laesecke, J. Phys. Chem. Ref. Data 27, 947
  // (1998).
  {
    const double M = 44.0956, sigma = 0.49748, eps = 263.88;
    auto eta0 = [=](double T) {
      const double l = std::log(T / eps);
      const double S = std::exp(0.25104574 - 0.47271238 * l + 0.060836515 * l * l * l);
      return CrossSection(0.021357, M, T, sigma, S);
    };
    cases.push_back({29,
                     "Vogel et al. (1998), propane",
                     eta0,
                     WithPole(eta0, {M,
                                     sigma,
                                     eps,
                                     369.82,
                                     5,
                                     {{35.9873030195, -180.512188564, 87.7124888223},
                                      {-105.773052525, 205.319740877, -129.21093261},
                                      {58.9491587759, -129.7400331, 76.6280419971},
                                      {-9.59407868475, 21.0726986598, -14.3971968187}},
                                     1616.88405374,
                                     2.50053938863,
                                     2.15175430074,
                                     1}),
                     {{300, 8.2035}},
                     5e-6,
                     300,
                     490});
  }
  // Isobutane, Vogel, Kuechenmeister and Bich, Int. J. Thermophys. 21, 343 (2000).
  {
    const double M = 58.1222, sigma = 0.46445, eps = 307.55;
    auto eta0 = [=](double T) {
      return CrossSection(0.021357, M, T, sigma,
                          ExpLog({0.53583008, -0.4562963, 0.049911282}, T / eps));
    };
    cases.push_back({30,
                     "Vogel, Kuechenmeister and Bich (2000), isobutane",
                     eta0,
                     WithPole(eta0, {M,
                                     sigma,
                                     eps,
                                     407.817,
                                     3.86,
                                     {{103.511763411, -312.670896234, 145.253750239},
                                      {-210.649894193, 386.269696509, -214.963015527},
                                      {112.58036092, -223.242033154, 119.114788598},
                                      {-18.19097459, 36.0438957232, -21.396018405}},
                                     1940.3760699,
                                     2.33859774637,
                                     2.35255150838,
                                     1}),
                     {{300, 7.5639}},
                     5e-6,
                     300,
                     550});
  }
  // n-Heptane: the row's residual has no published counterpart, its dilute term is fitted to
  // Michailidou et al., J. Phys. Chem. Ref. Data 43, 023103 (2014); the dense state takes their
  // dilute gas with the row's residual.
  {
    auto eta0 = [](double T) {
      const double l = std::log(T / 426.118);
      const double S = std::exp(0.33974 - 0.49396 * l + 0.0805 * l * l * l);
      return CrossSection(0.021357, 100.202, T, 0.61362, S);
    };
    cases.push_back({32,
                     "Michailidou et al. (2014), n-heptane (fitted)",
                     eta0,
                     [=](double T, double rho) {
                       const double x = rho / 100.202;
                       const double G = 3387.5906558 / T - 17.168627495994;
                       const double h = std::sqrt(x) * (x - 2.315) / 2.315;
                       const double Z =
                           G +
                           (16.943704644 - 54960.940794 * std::pow(T, -1.5)) * std::pow(x, 0.1) +
                           (163.37738185 / T - 0.24749641622 + 46932.568528 / (T * T)) * h;
                       return eta0(T) + std::exp(Z) + std::exp(G);
                     },
                     {{400, 7.8361}, {550, 10.7394}},
                     5e-3,
                     400,
                     600});
  }
  // n-Dodecane, Huber, Laesecke and Perkins, Energy Fuels 18, 968 (2004).
  {
    const double M = 170.33, sigma = 0.735639, eps = 522.592;
    auto eta0 = [=](double T) {
      return CrossSection(0.021357, M, T, sigma, ExpLog({0.382987, -0.56105, 0.0313962}, T / eps));
    };
    cases.push_back({34,
                     "Huber, Laesecke and Perkins (2004), n-dodecane",
                     eta0,
                     WithPole(eta0, {M,
                                     sigma,
                                     eps,
                                     658.1,
                                     1.33,
                                     {{0, -0.0471703, 0.0298429}, {0, 0.00827816, -0.0134156}},
                                     0.503109,
                                     2.32661,
                                     2.23089,
                                     1000}),
                     {{500, 7.6598}},
                     5e-6,
                     400,
                     680});
  }
  // Ethanol, Kiselev, Ely, Abdulagatov and Huber, Ind. Eng. Chem. Res. 44, 6916 (2005).
  {
    auto eta0 = [](double T) { return 0.0348379 * T - 1.03116 - 6.50264e-6 * T * T; };
    cases.push_back({35,
                     "Kiselev et al. (2005), ethanol",
                     eta0,
                     WithPole(eta0, {46.06844,
                                     0.453,
                                     362.6,
                                     513.9,
                                     5.991,
                                     {{0.131194057, -0.382240694, 0},
                                      {-0.0805700894, 0.153811778, -0.110578307}},
                                     23.7222995,
                                     -3.38264465,
                                     12.7568864,
                                     1000}),
                     {{300, 8.8350}},
                     5e-6,
                     300,
                     785});
  }
  // Helium, Arp, McCarty and Friend, NIST Technical Note 1334 (1998): the whole viscosity.
  {
    auto total = [](double T, double rho) {
      const double e = T <= 300 ? std::log(T) : 5.7037825, g = rho / 1000;
      auto poly = [e](double a, double b, double c, double d, double f) {
        return a / e + b + c * e + d * e * e + f * e * e * e;
      };
      const double B1 = poly(-47.5295259, 87.6799309, -42.0741589, 8.33128289, -0.589252385);
      const double B2 = poly(547.309267, -904.870586, 431.404928, -81.4504854, 5.37008433);
      const double B3 = poly(-1684.39324, 3331.0863, -1632.19172, 308.804413, -20.2936367);
      const double H =
          std::exp(poly(-0.135311743, 1.00347841, 1.20654649, -0.149564551, 0.0125208416));
      const double S = std::fmin(B1 * g + B2 * g * g + B3 * g * g * g, 100.0);
      if (T <= 100) return H * std::exp(S) / 10;
      double K = 196 * std::pow(T, 0.71938) * std::exp(12.451 / T - 295.67 / (T * T) - 4.1249);
      if (T < 110) K = H + (K - H) * (T - 100) / 10;
      return (H * std::exp(S) + K - H) / 10;
    };
    cases.push_back({36,
                     "Arp, McCarty and Friend (1998), helium",
                     [=](double T) { return total(T, 0); },
                     total,
                     {{300, 19.9262}},
                     5e-6,
                     4.2,
                     125});
  }
  // Xenon: the row's collision integral is fitted to the dilute gas of Velliadou et al.,
  // Int. J. Thermophys. 42, 74 (2021); the dense state takes their dilute gas with the row's
  // residual.
  {
    auto eta0 = [](double T) {
      static const double a[11] = {9.652514e-1,  -5.237199e-2, -6.758414e-2, 2.855787e-2,
                                   1.002789e-2,  -9.639621e-3, 1.329770e-3,  1.114305e-3,
                                   -5.992234e-4, 1.224218e-4,  -9.584978e-6};
      const double l = std::log(T / 298.15);
      double sum = 0;
      for (int i = 0; i < 11; ++i) sum += a[i] * std::pow(l, i + 1);
      return 23.0183 * std::exp(sum);
    };
    cases.push_back(
        {38,
         "Velliadou et al. (2021), xenon (fitted)",
         eta0,
         [=](double T, double rho) {
           const double x = rho / 131.293, L = std::log(T / 26.32847824613);
           const double I = x * (0.768059558541217 -
                                 0.585958377425158 * (2.984837805288 - L) * (2.984837805288 - L));
           const double G = 50.05660460723 / T - 10.78336030151;
           const double h = std::sqrt(x) * (x - 5.3593311454524) / 5.3593311454524;
           const double Z =
               G + (11.1406641168716 - 779.716643301403 * std::pow(T, -1.5)) * std::pow(x, 0.1) +
               (0.0615104211699 + 10.7552268985402 / T + 70.1937254720167 / (T * T)) * h;
           return eta0(T) + I + std::exp(Z) - std::exp(G);
         },
         {{300, 23.1561}, {292.711322, 22.6125}},
         2e-3,
         300,
         2500});
  }
  return cases;
}

class PublishedTransportTest : public TwoPhaseDataTest {
 protected:
  static double Mu(int slot, double rho, double T) {
    double mu = 0;
    KorGuard([&] { mu = tpf_mu_2_(&rho, &T, &slot); });
    return mu * 1e6;
  }
};

TEST_F(PublishedTransportTest, CompositeViscosityMatchesItsPublishedCorrelation) {
  for (const ViscosityCase& c : ViscosityCases()) {
    const int slot = Declare(c.row, 1);
    const TpfEosRecord* r = tpf_get_first_eos(slot);
    ASSERT_EQ(r->muKind, 1) << c.correlation;
    for (auto [T, printed] : c.checks) {
      const double mu = Mu(slot, 0, T);
      EXPECT_NEAR(mu / printed, 1, c.checkTolerance) << c.correlation << " at " << T << " K";
      EXPECT_NEAR(c.dilute(T) / printed, 1, c.checkTolerance) << c.correlation << " at " << T;
      std::printf("%-58s dilute %7.2f K  %10.5f  printed %10.5f  %+8.1e\n", c.correlation, T, mu,
                  printed, mu / printed - 1);
    }
    const double mu = Mu(slot, c.rho, c.T), expected = c.total(c.T, c.rho);
    EXPECT_NEAR(mu / expected, 1, kDenseTolerance) << c.correlation;
    std::printf("%-58s dense %6.1f K %6.0f kg/m3  %10.4f  correlation %10.4f  %+8.1e\n",
                c.correlation, c.T, c.rho, mu, expected, mu / expected - 1);
    EXPECT_LT(c.rho, r->muMaxRho * r->molarMass) << c.correlation;
  }
  EXPECT_EQ(Err(), "");
}

// Parameters of the simplified crossover model of the critical enhancement (Olchowy and
// Sengers) as the sources of each fluid's conductivity correlation give them: nu, gamma, R_D,
// xi0 (m), Gamma, q_D (1/m), T_ref (K).
struct Crossover {
  double nu, gamma, Rd, xi0, Gamma, qD, Tref;
};

// The enhancement in W/(m K) at T and mass density rho with the susceptibility, heat
// capacities and viscosity of the fluid's own equation of state and viscosity.
double OlchowySengers(const Crossover& c, int slot, double T, double rho) {
  const TpfEosRecord* r = tpf_get_first_eos(slot);
  const double pc = 1000 * r->critP, rhoc = r->critRho * r->molarMass;
  double Tref = c.Tref, dpdrho = 0, dpdrhoRef = 0, cp = 0, cv = 0, eta = 0;
  const double v = 1 / rho;
  KorGuard([&] {
    dpdrho = tpf_dpdrho_2_(&rho, &T, &slot);
    dpdrhoRef = tpf_dpdrho_2_(&rho, &Tref, &slot);
    cp = tpf_cp_(&v, &T, &slot);
    cv = tpf_cvtot_(&v, &T, &slot);
    eta = tpf_mu_2_(&rho, &T, &slot);
  });
  const double chi = pc * rho / (rhoc * rhoc) * (1 / dpdrho - Tref / T / dpdrhoRef);
  if (chi <= 0) return 0;
  const double xi = c.xi0 * std::pow(chi / c.Gamma, c.nu / c.gamma), q = c.qD * xi;
  const double omega = 2 / kPi * ((cp - cv) / cp * std::atan(q) + cv / cp * q);
  const double omega0 =
      2 / kPi * (1 - std::exp(-1 / (1 / q + q * q * rhoc * rhoc / (rho * rho) / 3)));
  const double kB = 1.380649e-23;
  return rho * cp * c.Rd * kB * T / (6 * kPi * eta * xi) * (omega - omega0);
}

// A composite-conductivity fluid near its critical point: the published dilute and residual
// terms (W/(m K)) at (T, mass density) and the published critical enhancement.
struct ConductivityCase {
  int row;
  const char* correlation;
  std::function<double(double T, double rho, int slot)> background;
  std::function<double(double T, double rho, int slot)> enhancement;
};

// sum over k of (a_k T/Tc + b_k) (rho / rhoc)^k.
double PolynomialResidual(const std::vector<std::pair<double, double>>& ab, double Tr, double rr) {
  double sum = 0;
  for (size_t k = 0; k < ab.size(); ++k)
    sum += (ab[k].first * Tr + ab[k].second) * std::pow(rr, k + 1);
  return sum;
}

std::vector<ConductivityCase> ConductivityCases() {
  auto generic = [](Crossover c) {
    return [c](double T, double rho, int slot) { return OlchowySengers(c, slot, T, rho); };
  };
  std::vector<ConductivityCase> cases;
  // Nitrogen, Lemmon and Jacobsen (2004): lambda0 = 1.511 eta0 + 2.117 / tau - 3.332 tau^-0.7
  // and the residual sum, mW/(m K).
  cases.push_back({2, "nitrogen, Lemmon and Jacobsen (2004)",
                   [](double T, double rho, int) {
                     const double tau = 126.192 / T, delta = rho / 28.01348 / 11.1839;
                     const std::vector<Term> r = {{8.862, 0, 1, 0, 0},     {31.11, 0.03, 2, 0, 0},
                                                  {-73.13, 0.2, 3, 1, 1},  {20.03, 0.8, 4, 2, 1},
                                                  {-0.7096, 0.6, 8, 2, 1}, {0.2672, 1.9, 10, 2, 1}};
                     return 1e-3 * (1.511 * NitrogenEta0(T) + 2.117 / tau -
                                    3.332 * std::pow(tau, -0.7) + TermSum(r, tau, delta));
                   },
                   generic({0.63, 1.2415, 1.01, 0.17e-9, 0.055, 1 / 0.40e-9, 252.384})});
  // Methane, Friend, Ely and Ingham (1989): a modified Eucken dilute gas with the ideal-gas
  // heat capacity, the residual and their own enhancement.
  cases.push_back({28, "methane, Friend, Ely and Ingham (1989)",
                   [](double T, double rho, int slot) {
                     const double R = 8.31434 / 16.043 * 1000, Ts = T / 174;
                     double cv0 = 0;
                     const int e = tpf_get_fluid(slot)->firstEos;
                     KorGuard([&] { cv0 = tpf_cv0_eos_(&T, &e); });
                     const double f = 1.45885 - 0.4377162 / Ts;
                     const double lambda0 =
                         1e-6 * MethaneEta0(T) * R * (3.75 + f * (cv0 / R - 1.5));
                     const double t = T / 190.551, d = rho / 16.043 / 10.139;  // above Tc: t > 1
                     const double S = 1.5554612 * d * d + d * (2.4149207 + 0.55166331 * d * d) +
                                      std::pow(d, 4) * (0.073809553 / t - 0.52837734) +
                                      std::pow(d, 5) * (0.24465507 - 0.047613626 / t);
                     return lambda0 + 0.00629638 * S;
                   },
                   [](double T, double rho, int slot) {
                     const double Tc = 190.551, rhoc = 10.139, x = rho / 16.043, R = 8.31451;
                     double dpdT = 0, dpdrho = 0, eta = 0;
                     KorGuard([&] {
                       dpdT = tpf_dpdt_2_(&rho, &T, &slot) / 1000;
                       dpdrho = tpf_dpdrho_2_(&rho, &T, &slot) * 16.043 / 1000;
                       eta = tpf_mu_2_(&rho, &T, &slot) * 1e6;
                     });
                     const double Pt = dpdT / (R * x), Pr = dpdrho / (R * T);
                     const double chi = 0.28631 * (x / rhoc) * (Tc / T) / Pr;
                     return 1e-3 * 91.855 / (eta * (Tc / T) * (Tc / T)) * Pt * Pt *
                            std::pow(chi, 0.4681) *
                            std::exp(-2.646 * std::sqrt(std::fabs((Tc - T) / Tc)) -
                                     2.678 * (rhoc - x) / rhoc * (rhoc - x) / rhoc);
                   }});
  // Carbon dioxide: lambda0 = 0.475598 sqrt(T) (1 + r^2) / G*(T*) with the internal heat
  // capacity of the molecule, the residual in the mass density.
  cases.push_back({4, "carbon dioxide, row 4",
                   [](double T, double rho, int) {
                     const double y = T / 100, Ts = T / 251.196;
                     const double cint =
                         1 + std::exp(-183.5 / T) * (0.02387869 * y + 4.350794 - 10.33404 / y +
                                                     7.98159 / (y * y) - 1.940558 / (y * y * y));
                     static const double b[8] = {0.4226159, 0.6280115, -0.5387661, 0.6735941,
                                                 0,         0,         -0.4362677, 0.2255388};
                     double G = 0;
                     for (int i = 0; i < 8; ++i) G += b[i] * std::pow(Ts, -i);
                     const double lambda0 = 0.475598 * std::sqrt(T) * (1 + 0.4 * cint) / G;
                     const double residual = 2.447164e-2 * rho + 8.705605e-5 * rho * rho -
                                             6.547950e-8 * std::pow(rho, 3) +
                                             6.594919e-11 * std::pow(rho, 4);
                     return 1e-3 * (lambda0 + residual);
                   },
                   generic({0.63, 1.239, 1.02, 1.5e-10, 0.052, 2.5e9, 456.19})});
  // R134a: lambda0 linear in T, the residual in rho / rho_c (rho_c 5.049886 mol/L).
  cases.push_back({12, "R134a, row 12",
                   [](double T, double rho, int) {
                     const double rr = rho / 102.031 / 5.049886;
                     return 8.00982e-5 * T - 0.0105248 +
                            2.055e-3 * (1.836526 * rr + 5.126143 * rr * rr -
                                        1.436883 * rr * rr * rr + 0.6261441 * std::pow(rr, 4));
                   },
                   generic({0.63, 1.239, 1.03, 1.94e-10, 0.0496, 1.89202e9, 561.2685})});
  // Propane and n-dodecane: lambda0 a polynomial in T / Tc, the residual the sum of
  // (a_k T / Tc + b_k) (rho / rho_c)^k.
  cases.push_back({29, "propane, row 29",
                   [](double T, double rho, int) {
                     const double Tr = T / 369.85, rr = rho / 44.0956 / 5;
                     return -0.00124778 + 0.00816371 * Tr + 0.0199374 * Tr * Tr +
                            PolynomialResidual({{0.0482798, -0.03695},
                                                {-0.135636, 0.148658},
                                                {0.117588, -0.119986},
                                                {-0.0436911, 0.0412431},
                                                {0.00616079, -0.00486905}},
                                               Tr, rr);
                   },
                   generic({0.63, 1.239, 1.03, 1.94e-10, 0.0496, 1.39541e9, 554.775})});
  // Ammonia: polynomials in T and in the mass density.
  cases.push_back({7, "ammonia, row 7",
                   [](double T, double rho, int) {
                     return 0.03589 - 1.75e-4 * T + 4.551e-7 * T * T + 1.685e-10 * T * T * T -
                            4.828e-13 * std::pow(T, 4) + 1.6207e-4 * rho + 1.2038e-6 * rho * rho -
                            2.3139e-9 * std::pow(rho, 3) + 3.2749e-12 * std::pow(rho, 4);
                   },
                   generic({0.63, 1.239, 1.02, 1.4e-10, 0.053, 2.5e9, 608.34})});
  cases.push_back(
      {34, "n-dodecane, row 34",
       [](double T, double rho, int) {
         const double Tr = T / 658.1, rr = rho / 170.33 / 1.33;
         return 0.00436343 - 0.0264054 * Tr + 0.0922394 * Tr * Tr - 0.0291756 * Tr * Tr * Tr +
                PolynomialResidual(
                    {{-0.0280792, 0.0693347}, {0.00173922, -0.0331695}, {0.00309558, 0.00676165}},
                    Tr, rr);
       },
       generic({0.63, 1.239, 1.03, 1.94e-10, 0.0496, 6.57894736842e8, 987.15})});
  return cases;
}

// At 2 % above the critical temperature on the critical density, where the enhancement is a
// sizeable part of the conductivity; the evaluations here differ from the library's by their
// constants (Boltzmann's constant, methane's critical point and ideal-gas heat capacity).
TEST_F(PublishedTransportTest, CompositeConductivityWithItsCriticalEnhancement) {
  for (const ConductivityCase& c : ConductivityCases()) {
    const int slot = Declare(c.row, 1);
    const TpfEosRecord* r = tpf_get_first_eos(slot);
    ASSERT_EQ(r->lambdaKind, 1) << c.correlation;
    const double T = 1.02 * r->critT, rho = r->critRho * r->molarMass, v = 1 / rho, one = 1;
    double lambda = 0;
    KorGuard([&] { lambda = tpf_lambda_(&one, &v, &T, &one, &slot); });
    const double background = c.background(T, rho, slot);
    const double enhancement = c.enhancement(T, rho, slot);
    const double expected = background + enhancement;
    EXPECT_NEAR(lambda / expected, 1, 2e-3) << c.correlation;
    EXPECT_GT(enhancement, 0.05 * expected) << c.correlation;
    std::printf("%-50s %6.1f K %6.1f kg/m3  %8.5f  correlation %8.5f (enhancement %8.5f) %+8.1e\n",
                c.correlation, T, rho, lambda, expected, enhancement, lambda / expected - 1);
  }
  EXPECT_EQ(Err(), "");
}

}  // namespace
