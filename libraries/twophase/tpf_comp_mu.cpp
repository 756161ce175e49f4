// Composite viscosity: a dilute-gas term eta0(T) from a collision integral, an optional
// initial-density (second viscosity virial) factor 1 + B(T) rho_m and a residual term of T
// and molar density; sixteen built-in fluids and ten user slots.
#include <cmath>
#include <cstdlib>

#include "expression.h"
#include "korcore.h"
#include "table.h"
#include "tpf_internal.h"
#include "tpf_transport.h"
#include "twophase.h"

namespace {

// Evaluates viscosity in Pa s for one fluid row at a temperature and density. compmu_mu turns mass
// density into molar density, takes the zero-density value from compmu_mu_dilute, scales it by the
// InitialDensityB factor and adds ResidualMicro, which picks a built-in formula or a user law.
// compmu_row supplies the coefficient row for both kinds of fluid. User fluids are set up in two
// calls: compmu_new_user_fluid hands out a slot number and compmu_user_init fills its coefficients
// and residual law. The slot counter and residual laws live in a module record created on first
// use, while user coefficients are static.
int compmuIndex = -1;

// Ethylene residual in the form of the composite conductivity's ethylene term.
constexpr double kEthyleneG[9] = {-3509822.5018, 2500840.6184,  -583655.40744,
                                  4554.9146583,  22881.683403,  -4731.8682077,
                                  450.22249258,  -21.490688088, 0.41649263233};
constexpr double kEthyleneJ[7] = {-4.8544486732, 13.033585236,  27808.928908, -1824.1971308,
                                  1.5913024509,  -205.13573927, -39478.454708};

// Built-in rows 0..15. The collision-integral rows of CO2 (2), propane (11), isobutane (12)
// and n-dodecane (14) are those of Fenghour, Wakeham and Vesovic (1998), Vogel et al. (1998),
// Vogel, Kuechenmeister and Bich (2000) and Huber, Laesecke and Perkins (2004).
constexpr TpfCompmuRow kRows[TPF_COMPMU_FIRST_USER] = {
    // 0 helium
    {3, {}, {}, 0, {}, 1.0, 1.0},
    // 1 R134a
    {1,
     {0.355404, -0.464337, 0.0257353, 0, 0},
     {},
     2,
     {-19.572881, 219.73999, -1015.3226, 2471.0125, -3375.1717, 2491.6597, -787.26086, 14.085455,
      -0.34664158},
     299.363,
     0.0620984},
    // 2 carbon dioxide
    {1, {0.235156, -0.491266, 5.211155e-2, 5.347906e-2, -1.537102e-2}, {}, 0, {}, 1.0, 1.0},
    // 3 oxygen
    {1, {0.431, -0.4623, 0.08406, 0.005341, -0.00331}, {}, 0, {}, 1.0, 1.0},
    // 4 methane
    {2,
     {},
     {-3.0328138281, 16.918880086, -37.189364917, 41.288861858, -24.61592114, 8.9488430959,
      -1.8739245042, 0.2096610139, -0.009657043707},
     0,
     {},
     1.0,
     1.0},
    // 5 ammonia
    {1,
     {4.9931822, -0.61122364, 0, 0.18535124, -0.11160946},
     {},
     1,
     {-1.7999496, 46.692621, -534.60794, 3360.4074, -13019.164, 33414.23, -58711.743, 71426.686,
      -59834.012, 33652.741, -12027.35, 2434.8205, -208.07957},
     386.0,
     0.015570557},
    // 6 nitrogen
    {1, {0.431, -0.4623, 0.08406, 0.005341, -0.00331}, {}, 0, {}, 1.0, 1.0},
    // 7 ethanol (its dilute term does not use the collision integral)
    {1,
     {},
     {},
     2,
     {-19.572881, 219.73999, -1015.3226, 2471.01251, -3375.1717, 2491.6597, -787.26086, 14.085455,
      -0.34664158},
     362.6,
     0.0559816},
    // 8 ethylene
    {3, {}, {}, 0, {}, 1.0, 1.0},
    // 9 R123
    {3, {}, {}, 0, {}, 1.0, 1.0},
    // 10 R125
    {3,
     {},
     {},
     2,
     {-19.572881, 219.73999, -1015.3226, 2471.01251, -3375.1717, 2491.6597, -787.26086, 14.085455,
      -0.34664158},
     237.077,
     0.0863974},
    // 11 propane
    {1,
     {0.25104574, -0.47271238, 0, 0.060836515, 0},
     {},
     2,
     {-19.572881, 219.73999, -1015.3226, 2471.01251, -3375.1717, 2491.6597, -787.26086, 14.085455,
      -0.34664158},
     263.88,
     0.0741445},
    // 12 isobutane
    {1,
     {0.53583008, -0.45629630, 0.049911282, 0, 0},
     {},
     2,
     {-19.572881, 219.73999, -1015.3226, 2471.01251, -3375.1717, 2491.6597, -787.26086, 14.085455,
      -0.34664158},
     307.55,
     0.0603345},
    // 13 n-heptane
    {3, {}, {}, 0, {}, 1.0, 1.0},
    // 14 n-dodecane
    {1,
     {0.382987, -0.561050, 0.0313962, 0, 0},
     {},
     2,
     {-19.572881, 219.73999, -1015.3226, 2471.0125, -3375.1717, 2491.6597, -787.26086, 14.085455,
      -0.34664158},
     522.592,
     0.2397238},
    // 15 xenon
    {2,
     {},
     {128.829355170398, -824.923907889772, 2218.37801659791, -3223.99202732053, 2718.40030222947,
      -1324.88234523685, 356.464839471621, -40.0927287567597, 0},
     0,
     {},
     0,
     0},
};

// The user rows 16..25, zero until registered.
TpfCompmuRow userRows[TPF_COMPMU_ROWS - TPF_COMPMU_FIRST_USER];

// Sets back the slot counter alone, so numbering restarts at 16; userRows and the residual entries
// keep their contents until compmu_user_init overwrites them.
void ResetCompmu(int, void* record) {
  if (auto* c = static_cast<TpfCompmu*>(record)) c->count = 0;
}

// Creates the record when none is found, so callers need no earlier init call.
TpfCompmu* Record() {
  InitGlobalTPFCompmuIfNecessary();
  return static_cast<TpfCompmu*>(TpfFindModuleRecord(&compmuIndex));
}

// Takes the public number 16..25, not an offset: slot 18 is checked as 2 against a limit of 10 and
// yields userRows[2].
TpfCompmuRow* UserRow(int slot) {
  TpfCheckModel(slot - TPF_COMPMU_FIRST_USER, TPF_COMPMU_ROWS - TPF_COMPMU_FIRST_USER,
                "composite viscosity user");
  return &userRows[slot - TPF_COMPMU_FIRST_USER];
}

// Collision integral at the reduced temperature T*, which must be positive. Kind 1 is the
// exponential of a quartic in ln T*, kind 2 divides T* by a polynomial in its cube root, and other
// kinds use the Neufeld correlation, which reads no row coefficients. At T* = 1 the logarithm is
// 0, so the carbon dioxide row gives exp(0.235156), about 1.265.
double Omega(const TpfCompmuRow& row, double Tstar) {
  if (row.omegaKind == 1) {
    const double l = std::log(Tstar);
    return std::exp(row.a[0] + l * (row.a[1] + l * (row.a[2] + l * (row.a[3] + l * row.a[4]))));
  }
  if (row.omegaKind == 2) {
    const double s = TpfCbrt(Tstar);
    double sum = 0;
    // Horner evaluation starts at b[8], so coefficients a fluid lacks must be 0, as b[8] is for
    // xenon.
    for (int i = 8; i >= 0; --i) sum = sum * s + row.b[i];
    return Tstar / sum;
  }
  return neufeld_omega22(&Tstar);
}

// B(T) in L/mol; 0 without an initial-density form.
double InitialDensityB(const TpfCompmuRow& row, double T) {
  // The field energy acts as a temperature in K, because E / T has to be dimensionless, and
  // prefactor carries the L/mol. Rows with bKind 0 may hold 0 or 1 in both, since neither branch
  // below then uses them.
  const double E = row.energy, P = row.prefactor;
  if (row.bKind == 1) {
    // Thirteen coefficients in powers of sqrt(E / T), that is exponents 0 to 6 of E / T in half
    // steps.
    const double b = std::sqrt(E / T);
    double sum = 0;
    for (int i = 12; i >= 0; --i) sum = sum * b + row.c[i];
    return P * sum;
  }
  if (row.bKind == 2) {
    // r is the fourth root of b, so the loop covers exponents 0 to 1.5 in quarter steps; r6 is
    // b^1.5, which makes the last two terms b^2.5 and b^5.5. At T = E all powers are 1 and the
    // coefficients sum to about -1.177, so propane has B near -0.0873 L/mol at 263.88 K.
    const double b = E / T, r = std::sqrt(std::sqrt(b));
    double sum = 0;
    for (int i = 6; i >= 0; --i) sum = sum * r + row.c[i];
    const double r6 = r * r * r * r * r * r;
    return P * (sum + row.c[7] * b * r6 + row.c[8] * b * b * b * b * r6);
  }
  return 0;
}

// Residual term in micro-pascal seconds at (T, x = molar density).
double Residual(int index, double T, double x) {
  // The case numbers must stay in step with the order of kRows, because the same index selects
  // both. Factors of 1000 and divisions by 10 bring formulas in mPa s and in micropoise to the
  // common unit.
  switch (index) {
    case 0: {
      // 5.7037825 is ln 300, so e is held at its 300 K value above that temperature without a
      // jump, and so are the density coefficients built from it.
      const double e = T <= 300 ? std::log(T) : 5.7037825;
      // mol/L times g/mol over 1000 gives g/cm3; 10 mol/L becomes about 0.040.
      const double g = x * 4.0026 / 1000;
      const double B1 = -47.5295259 / e + 87.6799309 - 42.0741589 * e + 8.33128289 * e * e -
                        0.589252385 * e * e * e;
      const double B2 = 547.309267 / e - 904.870586 + 431.404928 * e - 81.4504854 * e * e +
                        5.37008433 * e * e * e;
      const double B3 = -1684.39324 / e + 3331.0863 - 1632.19172 * e + 308.804413 * e * e -
                        20.2936367 * e * e * e;
      const double H = std::exp(-0.135311743 / e + 1.00347841 + 1.20654649 * e -
                                0.149564551 * e * e + 0.0125208416 * e * e * e);
      // The cap keeps exp(S) finite, at most about 2.7e43, when the cubic in density grows large.
      const double S = std::fmin(B1 * g + B2 * g * g + B3 * g * g * g, 100.0);
      if (T > 100) {
        double K = 196 * std::pow(T, 0.71938) * std::exp(12.451 / T - 295.67 / (T * T) - 4.1249);
        // Blends linearly between the two temperature ranges. At 100 K K equals H, which matches
        // the low-temperature return below; at 105 K it lies halfway, and from 110 K on the
        // high-temperature fit stands alone.
        if (T < 110) K = H + (K - H) * (T - 100) / 10;
        // At zero density S is 0 and this reduces to K / 10, about 19.9 at 300 K. It is the whole
        // helium viscosity, since compmu_mu_dilute returns 0 for this fluid.
        return (H * std::exp(S) + K - H) / 10;
      }
      return H * std::exp(S) / 10;
    }
    case 1: {
      const double t = T / 374.21, d = x * 0.19931986878454128;
      const double D = 3.16369563558749 / (1 - 0.0890173375206413 * t + 0.100035294666835 * t * t);
      const double F = -0.00351593274583689 * d + 0.000356029548982822 * std::pow(t, -6) +
                       0.00211101816245159 * std::pow(t, -2) +
                       0.0139601414830897 * std::pow(t, -0.5) - 0.00456435019673489 * t * t;
      // The two terms with D cancel at d = 0, so the residual vanishes there. The last one grows
      // without bound as d nears D, so the form holds for d < D.
      return 1000 * (((F * d - 0.0206900719208074) * d) - 0.214763319539703 / D +
                     0.214763319539703 / (D - d));
    }
    case 2: {
      // m is the inverse reduced temperature and y the density in kg/m3; x = 10 mol/L gives about
      // 440.
      const double m = 251.196 / T, y = 44.00982299249192 * x;
      const double y2 = y * y, y6 = y2 * y2 * y2, y8 = y6 * y2;
      return 0.004071119 * y + 7.198037e-5 * y2 + 2.411697e-17 * m * m * m * y6 +
             (2.971072e-23 - 1.627888e-23 * m) * y8;
    }
    case 3: {
      // Every term below has a factor d, so the residual is 0 at zero density and the dilute term
      // stands alone there. Nitrogen uses the same kind of sum.
      const double t = T / 154.581, d = x / 13.63;
      return 17.67 * std::pow(t, -0.05) * d + 0.4042 * std::pow(d, 5) +
             1.077e-4 * std::pow(t, -2.1) * std::pow(d, 12) +
             0.351 * std::pow(d, 8) * std::exp(-d) -
             13.67 * std::pow(t, -0.5) * d * std::exp(-d * d);
    }
    case 4: {
      const double t = T / 190.551, d = x / 10.139;
      const double v =
          ((((0.02566628 - 0.03716526 / t) * d + 0.06575776 / (t * t) - 0.12953131) * d +
            0.10366993 + (0.40287464 - 0.24903524 / std::sqrt(t)) / t) *
               d +
           0.41250137 - 0.14390912 / t) *
          d;
      // The numerator is a quartic in d with no constant term. The denominator shrinks with
      // density at ordinary temperatures: at t = 1 it reaches 0 near d = 2.84, about 28.8 mol/L,
      // which bounds the usable range.
      return 12.149 * v / (1 + (0.03533815 / t - 0.38798341) * d);
    }
    case 5: {
      const double s = 386 / T;
      // A1 and A2 nest the x^4 and x^3 coefficients as polynomials in 386 / T. The result starts
      // at x squared because the part linear in density comes from InitialDensityB.
      const double A1 = (7.7012274e-5 * s - 0.000149710093) * s + 0.000167668649;
      const double A2 = (A1 * s * x - 0.0064250359) * s + 0.0017366936;
      return (A2 * x + (0.219664285 - 0.083651107 * s * s) * s * s) * x * x;
    }
    case 6: {
      const double t = T / 126.192, d = x / 11.1839;
      return 10.72 * std::pow(t, -0.1) * d * d +
             0.03989 * std::pow(t, -0.25) * std::pow(d, 10) * std::exp(-d) +
             0.001208 * std::pow(t, -3.2) * std::pow(d, 12) * std::exp(-d) -
             7.402 * std::pow(t, -0.9) * d * d * std::exp(-d * d) +
             4.62 * std::pow(t, -0.3) * d * std::exp(-d * d * d);
    }
    case 7: {
      const double t = T / 513.9, d = x / 5.991, D = 12.7568864 * std::sqrt(t) - 3.38264465;
      // d / (D - d) - d / D equals d * d / (D * (D - d)); with d = 1 and D = 3 both give 1/6. It
      // therefore adds nothing linear in density, which is left to InitialDensityB, and it
      // requires d < D. Cases 10, 11, 12 and 14 use the same pair.
      return 1000 * (((0.131194057 - 0.0805700894 * d) * t * t +
                      (0.153811778 * d - 0.382240694) * t - 0.110578307 * d) *
                         d * d / (t * t) +
                     23.7222995 * (d / (D - d) - d / D));
    }
    case 8:
      return TpfEthyleneSum(T, x, kEthyleneG, kEthyleneJ) / 10;
    case 9: {
      const double y = 152.9309912665699 * x;
      // y is in kg/m3. At y = 0 the last term is +322295.1 / 1828.263 = 176.2849, which cancels
      // the leading constant, so these three numbers must change together or a spurious viscosity
      // appears at zero density. The density must stay below 1828.263.
      return -176.2849 - 0.02226484 * y + 5.550623e-5 * y * T +
             (6.161902e-5 * y - 0.1009812 - 8.84048e-8 * y * y) * y - 322295.1 / (y - 1828.263);
    }
    case 10: {
      const double t = T / 339.173, d = x / 4.779, D = 3.03379692 + 0.299246403 * std::sqrt(t);
      return 1000 * ((0.0056774484 - 0.00509666198 * d * t) * d * d / (t * t) +
                     0.141256365 * (d / (D - d) - d / D));
    }
    case 11: {
      const double t = T / 369.82, s = 1 / t, d = 0.2 * x;
      const double D = 2.50053938863 + 2.15175430074 * std::sqrt(t);
      // R, P, O and N weight d^5, d^4, d^3 and d^2 in the return. These coefficients already yield
      // micro-pascal seconds, so no factor of 1000 appears.
      const double R = (-14.3971968187 * s + 21.0726986598) * s - 9.59407868475;
      const double P = (76.6280419971 * s - 129.7400331) * s + 58.9491587759;
      const double O = (-129.21093261 * s + 205.319740877) * s - 105.773052525;
      const double N = (87.7124888223 * s - 180.512188564) * s + 35.9873030195;
      return (((R * d + P) * d + O) * d + N) * d * d + 1616.88405374 * (d / (D - d) - d / D);
    }
    case 12: {
      const double t = T / 407.817, d = x / 3.86;
      const double D = 2.33859774637 + 2.35255150838 * std::sqrt(t);
      const double d2 = d * d, d3 = d2 * d;
      return ((-18.19097459 * d3 + 112.58036092 * d2 - 210.649894193 * d + 103.511763411) * t * t +
              (36.0438957232 * d3 - 223.242033154 * d2 + 386.269696509 * d - 312.670896234) * t +
              (-21.396018405 * d3 + 119.114788598 * d2 - 214.963015527 * d + 145.253750239)) *
                 d2 / (t * t) +
             1940.3760699 * (d / (D - d) - d / D);
    }
    case 13: {
      const double G = 3387.5906558 / T - 17.168627495994;
      // h is 0 both at zero density and at 2.315 mol/L, so the bracket it multiplies drops out at
      // those two densities.
      const double h = std::sqrt(x) * (x - 2.315) / 2.315;
      const double Z = G + (16.943704644 - 54960.940794 * std::pow(T, -1.5)) * std::pow(x, 0.1) +
                       (163.37738185 / T - 0.24749641622 + 46932.568528 / (T * T)) * h;
      return std::exp(Z) + std::exp(G);
    }
    case 14: {
      const double t = T / 658.1, d = x / 1.33, D = 2.32661 + 2.23089 * std::sqrt(t);
      return 1000 * ((0.00827816 * d - 0.0471703 + (0.0298429 - 0.0134156 * d) / t) * d * d / t -
                     0.503109 * d / D + 0.503109 * d / (D - d));
    }
    case 15: {
      const double L = std::log(T / 26.32847824613);
      // Linear in density: xenon's initial-density contribution is computed here, because row 15
      // has bKind 0 and InitialDensityB returns 0 for it.
      const double I =
          x * (0.768059558541217 - 0.585958377425158 * (2.984837805288 - L) * (2.984837805288 - L));
      const double G = 50.05660460723 / T - 10.78336030151;
      const double h = std::sqrt(x) * (x - 5.3593311454524) / 5.3593311454524;
      const double Z =
          G + (11.1406641168716 - 779.716643301403 * std::pow(T, -1.5)) * std::pow(x, 0.1) +
          (0.0615104211699 + 10.7552268985402 / T + 70.1937254720167 / (T * T)) * h;
      return I + std::exp(Z) - std::exp(G);
    }
    default:
      return 0;
  }
}

double UserResidual(int index, double T, double x) {
  // Indexed by the full fluid number 16..25, as compmu_user_init stores it, unlike userRows. A
  // callback takes precedence over an expression; both receive temperature and molar density and
  // must return micro-pascal seconds, since the callers multiply by 1e-6.
  TpfUserLawEntry& entry = Record()->residual[index];
  const double pair[2] = {T, x};
  if (entry.callback) return entry.callback(&entry.datum, pair);
  return EvaluateExpression(entry.expression, pair);
}

double ResidualMicro(int index, double T, double x) {
  return index < TPF_COMPMU_FIRST_USER ? Residual(index, T, x) : UserResidual(index, T, x);
}

// Reads a list of values for a user row; count < 0 after the reader failed.
double* ReadValues(const char* file, int* count) {
  // The caller owns the returned array and releases it with std::free.
  double* values = nullptr;
  *count = -1;
  rtable0d(file, count, &values);
  return values;
}

}  // namespace

TpfCompmu* InitGlobalTPFCompmu() {
  return static_cast<TpfCompmu*>(TpfModuleRecord(&compmuIndex, "TPF_compmu", "InitGlobalTPFCompmu",
                                                 sizeof(TpfCompmu), ResetCompmu));
}

void InitGlobalTPFCompmuIfNecessary() {
  if (!TpfFindModuleRecord(&compmuIndex)) InitGlobalTPFCompmu();
}

// The pointer refers to static storage. A user row that has not been set up is all zero, which
// selects the Neufeld integral and no initial-density term.
const TpfCompmuRow* compmu_row(int index) {
  TpfCheckModel(index, TPF_COMPMU_ROWS, "composite viscosity");
  return index < TPF_COMPMU_FIRST_USER ? &kRows[index] : UserRow(index);
}

// Reserves a number without filling its row. The first call on a fresh record returns 16, the
// tenth 25, and later ones return -1 with the counter unchanged.
int compmu_new_user_fluid() {
  TpfCompmu* record = Record();
  const int c = record->count;
  if (c + TPF_COMPMU_FIRST_USER < TPF_COMPMU_ROWS) {
    record->count = c + 1;
    return c + TPF_COMPMU_FIRST_USER;
  }
  KorFprintf(stderr, "\nReaching the maximum number of TPF Composite viscosity user fluids (%d).\n",
             c);
  return -1;
}

void compmu_prepare(const int*) {}

// Empirical fit to the reduced collision integral for viscosity of the Lennard-Jones potential; it
// gives about 1.593 at T* = 1.
double neufeld_omega22(const double* Tstar) {
  return 1.16145 * std::pow(*Tstar, -0.14874) + 0.52487 * std::exp(-0.7732 * *Tstar) +
         2.16178 * std::exp(-2.43787 * *Tstar);
}

// Returns Pa s. Ethanol and R123 use quadratics in T; R123 gives about 10.9e-6 at 300 K. Helium
// and ethylene return 0 because Residual supplies their entire viscosity. These four leave before
// the equation-of-state record is consulted.
double compmu_mu_dilute(const double* T, const int* index, const int* e) {
  const TpfCompmuRow& row = *compmu_row(*index);
  const double t = *T;
  switch (*index) {
    case 7:
      return (0.0348379 * t - 1.03116 - 6.50264e-6 * t * t) * 1e-6;
    case 9:
      return (0.05099859 * t - 2.273638 - 2.402786e-5 * t * t) * 1e-6;
    case 0:
    case 8:
      return 0;
    default:
      break;
  }
  const TpfEosRecord* r = tpf_get_eos(*e);
  const double omega = Omega(row, t / r->ljEpsK);
  const double sigma2 = r->ljSigma * r->ljSigma;
  if (*index == 15) return 1e-6 * r->muDilutePrefactor / (sigma2 * omega);
  if (*index == 13) return 1e-6 * 0.26718615 * std::sqrt(t) / (sigma2 * omega);
  // User fluids and most built-in ones end here. No 1e-6 is applied, so muDilutePrefactor must
  // already lead to Pa s.
  return r->muDilutePrefactor * std::sqrt(t) / (sigma2 * omega);
}

// Takes molar density in mol/L, unlike compmu_mu, and returns the viscosity above the dilute
// value. For helium and ethylene that is the full viscosity, as their eta0 is 0.
double compmu_mu_excess(const double* T, const double* molarDensity, const int* index,
                        const int* e) {
  const TpfCompmuRow& row = *compmu_row(*index);
  const double eta0 = compmu_mu_dilute(T, index, e);
  return eta0 * InitialDensityB(row, *T) * *molarDensity +
         ResidualMicro(*index, *T, *molarDensity) * 1e-6;
}

double compmu_mu(const double* T, const double* rho, const int* index, const int* e) {
  const TpfCompmuRow& row = *compmu_row(*index);
  // kg/m3 divided by g/mol is mol/L, the unit B and the residual formulas expect; 440.1 kg/m3 of
  // carbon dioxide gives about 10.
  const double x = *rho / tpf_get_eos(*e)->molarMassT;
  const double eta0 = compmu_mu_dilute(T, index, e);
  return eta0 * (1 + InitialDensityB(row, *T) * x) + ResidualMicro(*index, *T, x) * 1e-6;
}

double compmu_mu_total(const double* T, const double* rho, const int* index, const int* e) {
  return compmu_mu(T, rho, index, e);
}

// Fills a slot in the order collision integral, initial density, residual law, returning 0 or -1.
// Fields are written along the way, so after -1 the slot may mix new and earlier values and needs
// a complete new setup before use.
int compmu_user_init(const int* slot, const int* bKind, const double* energy,
                     const double* prefactor, const int* omegaKind, const char* omegaFile,
                     const char* bFile, const char* residualFile, TpfUserLawFunction callback,
                     const int* datum) {
  UserRow(*slot)->omegaKind = *omegaKind;
  int count;
  // Read whatever omegaKind is: for kinds other than 1 and 2 the values are dropped, yet a failed
  // read still ends the setup.
  double* values = ReadValues(omegaFile, &count);
  if (count < 0) {
    KorFprintf(stderr, "\nUnable to read user TPF composite MU coefficients.\n");
    return -1;
  }
  TpfCompmuRow* row = UserRow(*slot);
  // A short list is accepted and leaves the rest as it was: three values replace a[0] to a[2]
  // while a[3] and a[4] stay.
  if (*omegaKind == 1)
    for (int i = 0; i < 5 && i < count; ++i) row->a[i] = values[i];
  if (*omegaKind == 2)
    for (int i = 0; i < 9 && i < count; ++i) row->b[i] = values[i];
  std::free(values);
  row->bKind = *bKind;
  if (*bKind == 1 || *bKind == 2) {
    // These are the numbers of coefficients InitialDensityB reads for each kind, so a shorter list
    // is refused; surplus values are ignored.
    const int needed = *bKind == 1 ? 13 : 9;
    values = ReadValues(bFile, &count);
    if (count < 0) {
      KorFprintf(stderr, "\nUnable to read user TPF composite MU dependency coefficients.\n");
      return -1;
    }
    if (count < needed) {
      std::free(values);
      KorFprintf(stderr, "Not enough coefficients (%d) read in %s.\n%d coefficients are needed.\n ",
                 count, bFile, needed);
      return -1;
    }
    row = UserRow(*slot);
    for (int i = 0; i < needed; ++i) row->c[i] = values[i];
    std::free(values);
  }
  row = UserRow(*slot);
  row->energy = *energy;
  row->prefactor = *prefactor;
  TpfUserLawEntry& entry = Record()->residual[*slot];
  if (!residualFile) {
    // With no residual file the callback becomes the law, and -1 records that there is no
    // expression. The datum is stored by value.
    entry = {-1, callback, *datum};
    compmu_prepare(slot);
    return 0;
  }
  char line[2055];
  const int length = sizeof line;
  if (tpf_read_first_line(residualFile, line, &length) != 0) {
    KorFprintf(stderr, "\nUnable to initialize expression for fluid residual viscosity.\n");
    return -1;
  }
  TpfStripLineEnd(line);
  // The order of the names must match the pair built in UserResidual. In the expression rho means
  // molar density in mol/L, not mass density.
  char temp[] = "temp", rho[] = "rho";
  char* names[] = {temp, rho};
  const int expression = expinit(line, 2, names);
  if (expression < 0) {
    KorFprintf(stderr, "\nUnable to initialize expression for fluid residual viscosity.\n");
    KorFprintf(stderr, "\nExpression is '%s'.\n", line);
    return -1;
  }
  // The null callback matters when a slot is set up again: an earlier callback left in place would
  // win over the new expression.
  Record()->residual[*slot] = {expression, nullptr, -1};
  compmu_prepare(slot);
  return 0;
}
