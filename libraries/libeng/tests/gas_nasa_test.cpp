// NASA-model gases: N2 and O2 of the NASA Glenn coefficient files registered as species of
// a mixture and evaluated through the gas library, against hand calculations from the files
// and published values; their mixture with mole-fraction weights; a second run.
#include <cstdlib>

#include "engine_test_support.h"

namespace {

// Loads the coefficient files of N2 and O2, registers both as species of mixture 5 and compares
// the library's properties with values worked out here from the same polynomials. The mixture has
// to be registered before its species, and Register does both for most tests. Heat capacity and
// enthalpy are mixed by mass fraction, but viscosity and conductivity by mole fraction, so the
// mixture test converts its fractions first. Enthalpy is counted from 298.15 K, where it is zero.
constexpr double kT0 = 298.15;
constexpr int kMix = 5;

std::string DataFile(const std::string& name) {
  std::string path = ENG_TEST_DATA_DIR;
  path += '/';
  path += name;
  return path;
}

// The coefficients of one range of a coefficient file, as the file gives them.
struct Range {
  // The seven coefficients go with the powers of T from -2 to 4, and b1 is the integration
  // constant of the enthalpy.
  double a[7], b1, b2;
  // Dimensionless; for N2 at 500 K the terms add up to about 3.558, which times 8.3145 is the
  // published 29.58 J/(mol K).
  double CpOverR(double T) const {
    return a[0] / (T * T) + a[1] / T + a[2] + a[3] * T + a[4] * T * T + a[5] * T * T * T +
           a[6] * T * T * T * T;
  }
  // Term-by-term integral of CpOverR, in kelvin because it is not divided by T. Callers subtract
  // the value at kT0, and b1 then cancels.
  double HOverR(double T) const {
    return -a[0] / T + a[1] * std::log(T) + a[2] * T + a[3] * T * T / 2 +
           a[4] * std::pow(T, 3) / 3 + a[5] * std::pow(T, 4) / 4 + a[6] * std::pow(T, 5) / 5 + b1;
  }
};

const Range kN2Low = {{2.210371497e+04, -3.818461820e+02, 6.082738360e+00, -8.530914410e-03,
                       1.384646189e-05, -9.625793620e-09, 2.519705809e-12},
                      7.108460860e+02,
                      -1.076003744e+01};
const Range kO2Low = {{-3.425563420e+04, 4.847000970e+02, 1.119010961e+00, 4.293889240e-03,
                       -6.836300520e-07, -2.023372700e-09, 1.039040018e-12},
                      -3.391454870e+03,
                      1.849699470e+01};

// ln(x) = t1 ln T + t2 / T + t3 / T^2 + t4 of the first range of a transport file.
double Transport(const double (&t)[4], double T) {
  // For N2 viscosity at 300 K the exponent is about 5.188 and the result about 179. The factor
  // 1e-7 turns this into 17.9e-6 Pa s; conductivities take 1e-4 instead.
  return std::exp(t[0] * std::log(T) + t[1] / T + t[2] / (T * T) + t[3]);
}
const double kN2Mu[4] = {0.62526577, -31.779652, -1640.7983, 1.7454992};
const double kO2Mu[4] = {0.60916180, -52.244847, -599.74009, 2.0410801};
const double kN2Lambda[4] = {0.85439436, 105.73224, -12347.848, 0.47793128};
const double kO2Lambda[4] = {0.77229167, 6.8463210, -5893.3377, 1.2210365};

// Specific gas constants of the gas library (8.3145 J/(mol K) over the molar mass in kg/mol).
const double kRN2 = 8.3145 / 0.0280134, kRO2 = 8.3145 / 0.0319988;

class NasaGasTest : public EngTest {
 protected:
  // Species mixture 5 of N2 (gas 1) and O2 (gas 2) from the data files.
  void Register() {
    Ok([] {
      // The elements are given by atomic number, 7 for nitrogen and 8 for oxygen. The compositions
      // below follow this order, so {2, 0} is N2.
      const int gases = 2, none = 0, elements = 2, atoms[2] = {7, 8}, instance = 1;
      ASSERT_EQ(CommonRegisterEngMixtureProp_(&kMix, &gases, &none, nullptr, &none, nullptr, &none,
                                              nullptr, &elements, atoms, &instance, "SPECIES01", 4),
                0);
      struct Species {
        const char* name;
        double molarMass, composition[2];
      };
      const Species species[2] = {{"N2", 28.0134, {2, 0}}, {"O2", 31.9988, {0, 2}}};
      for (int g = 1; g <= 2; ++g) {
        const std::string n = species[g - 1].name;
        double *cp = nullptr, *mu = nullptr, *lambda = nullptr, *params = nullptr;
        ASSERT_EQ(EngReadCpFile(DataFile(n + "_cp.data").c_str(), &cp), 0);
        ASSERT_EQ(EngReadMuFile(DataFile(n + "_mu.data").c_str(), &mu), 0);
        ASSERT_EQ(EngReadLambdaFile(DataFile(n + "_lambda.data").c_str(), &lambda), 0);
        ASSERT_EQ(EngReadGasParamFile(DataFile(n + "_gas.data").c_str(), &params), 0);
        EXPECT_EQ(
            EngRegisterNasaSpecies(&species[g - 1].molarMass, n.c_str(), species[g - 1].composition,
                                   cp, mu, lambda, params, &kMix, &g),
            0);
        // The blocks are freed right after registration while the tests evaluate the gases later,
        // so the registry must not depend on these pointers.
        for (double* block : {cp, mu, lambda, params}) std::free(block);
      }
    });
    // Drops whatever the registration printed, so that the tests see only the messages of their
    // own calls.
    capture.Clear();
  }
  static double Single(double (*entry)(const double*, const double*, const int*, const int*), int g,
                       double T, double p = 1e5) {
    // Stays 0 if the entry is left before it returns a value.
    double result = 0;
    KorGuard([&] { result = entry(&p, &T, &kMix, &g); });
    return result;
  }
};

TEST_F(NasaGasTest, SingleGasPropertiesFromTheCoefficientFiles) {
  Register();
  for (double T : {300.0, 500.0, 900.0}) {
    EXPECT_REL(Single(enggascp_, 1, T), kRN2 * kN2Low.CpOverR(T), 1e-12) << T;
    EXPECT_REL(Single(enggascp_, 2, T), kRO2 * kO2Low.CpOverR(T), 1e-12) << T;
    EXPECT_REL(Single(enggash_, 1, T), kRN2 * (kN2Low.HOverR(T) - kN2Low.HOverR(kT0)), 1e-10) << T;
    EXPECT_REL(Single(enggasmu_, 1, T), 1e-7 * Transport(kN2Mu, T), 1e-12) << T;
    EXPECT_REL(Single(enggasmu_, 2, T), 1e-7 * Transport(kO2Mu, T), 1e-12) << T;
  }
  // The tolerance is absolute because the expected value is zero.
  EXPECT_NEAR(Single(enggash_, 1, kT0), 0, 1e-9);
  // Published values of N2 at 500 K: cp 29.580 J/(mol K), H - H(298.15) 5.911 kJ/mol.
  EXPECT_NEAR(Single(enggascp_, 1, 500) * 0.0280134, 29.580, 5e-3);
  // Multiplying J/kg by the molar mass in kg/mol gives J/mol.
  EXPECT_NEAR(Single(enggash_, 1, 500) * 0.0280134, 5911, 2);
  // Viscosity at 300 K: 17.9 and 20.7 micropascal-second.
  EXPECT_NEAR(Single(enggasmu_, 1, 300), 17.9e-6, 0.1e-6);
  EXPECT_NEAR(Single(enggasmu_, 2, 300), 20.7e-6, 0.1e-6);
  // The single-gas entries take 1 bar whatever the pressure.
  EXPECT_EQ(Single(enggascp_, 1, 700, 5e6), Single(enggascp_, 1, 700));
  EXPECT_EQ(Single(enggash_, 2, 700, 5e6), Single(enggash_, 2, 700));
  Ok([] {
    const int n2 = 1, o2 = 2;
    EXPECT_EQ(enggetmolarmass_(&kMix, &n2), 28.0134);
    EXPECT_EQ(enggetr_(&kMix, &n2), 8314.51 / 28.0134);
    // The first NASA species gets identifier 300 and the next 301, in order of registration.
    EXPECT_EQ(EngGetGas(&kMix, &n2)->nasaGasId, 300);
    EXPECT_EQ(EngGetGas(&kMix, &o2)->nasaGasId, 301);
    EXPECT_EQ(EngGetGas(&kMix, &o2)->degree, 30000);
    // The enthalpy constant of the referenced law: b1 less h/r at 298.15 K.
    EXPECT_REL(enggethconst_(&kMix, &n2), kN2Low.b1 - kN2Low.HOverR(kT0), 1e-10);
    // A temperature of 100 K would be a candidate for a range message; the empty error text below
    // shows that none is printed.
    const double p = 1e5, T = 100;
    engchecktrange_(&p, &T, 2, &kMix);  // nothing for NASA gases
  });
  EXPECT_EQ(Err(), "");
}

TEST_F(NasaGasTest, AirOfNitrogenAndOxygen) {
  Register();
  const double y[2] = {0.767, 0.233}, T = 300, p = 3e5;
  const double M[2] = {28.0134, 31.9988};
  // Moles in one gram of mixture: 0.767 / 28.0134 + 0.233 / 31.9988 is about 0.03466, which gives
  // mole fractions of about 0.790 and 0.210.
  const double moles = y[0] / M[0] + y[1] / M[1];
  const double x[2] = {y[0] / M[0] / moles, y[1] / M[1] / moles};
  const double mu[2] = {1e-7 * Transport(kN2Mu, T), 1e-7 * Transport(kO2Mu, T)};
  const double lambda[2] = {1e-4 * Transport(kN2Lambda, T), 1e-4 * Transport(kO2Lambda, T)};
  // Wilke's rule on mole fractions (viscosity), and the mass-ratio form for the conductivity.
  auto wilke = [&](const double* v, bool conductivity) {
    double sum = 0;
    for (int i = 0; i < 2; ++i) {
      double d = 0;
      for (int j = 0; j < 2; ++j) {
        const double q = conductivity ? std::sqrt(M[i] / M[j]) : std::sqrt(M[j] / M[i]);
        // For i equal to j the term is 4 / sqrt(16) = 1 times the fraction, so a pure gas keeps
        // its own value.
        d += x[j] * std::pow(1 + std::sqrt(v[i] / v[j] * q), 2) / std::sqrt(8 * (1 + M[i] / M[j]));
      }
      sum += x[i] * v[i] / d;
    }
    return sum;
  };
  Ok([&] {
    EXPECT_REL(engmixmu_(&p, &T, y, 2, &kMix), wilke(mu, false), 1e-7);
    EXPECT_REL(engmixlambda_(&p, &T, y, 2, &kMix), wilke(lambda, true), 1e-7);
    // Dry air at 300 K: 18.46 micropascal-second.
    EXPECT_NEAR(engmixmu_(&p, &T, y, 2, &kMix), 18.46e-6, 0.2e-6);
    // A fixed-step run replaces Wilke's rule by a plain sum weighted with mole fractions.
    SetFixedStepRun(204);
    EXPECT_REL(engmixmu_(&p, &T, y, 2, &kMix), x[0] * mu[0] + x[1] * mu[1], 1e-13);
    EXPECT_REL(engmixlambda_(&p, &T, y, 2, &kMix), x[0] * lambda[0] + x[1] * lambda[1], 1e-12);
    // Back to the normal setting, so the checks that follow do not run in fixed-step mode.
    SetFixedStepRun(0);
    const double cp = y[0] * kRN2 * kN2Low.CpOverR(T) + y[1] * kRO2 * kO2Low.CpOverR(T);
    EXPECT_REL(engmixcp_(&p, &T, y, 2, &kMix), cp, 1e-12);
    // The gas constant subtracted here uses 8314.51, while the NASA heat capacity is scaled with
    // 8.3145. They differ by about one part in a million, far more than the tolerance, so they
    // cannot be swapped.
    EXPECT_REL(engmixcv_(&p, &T, y, 2, &kMix), cp - y[0] * 8314.51 / M[0] - y[1] * 8314.51 / M[1],
               1e-12);
    const double h = y[0] * kRN2 * (kN2Low.HOverR(T) - kN2Low.HOverR(kT0)) +
                     y[1] * kRO2 * (kO2Low.HOverR(T) - kO2Low.HOverR(kT0));
    EXPECT_NEAR(engmixh_(&p, &T, y, 2, &kMix), h, 1e-8);
    // Mole fractions of the species compositions.
    int *index = nullptr, *atoms = nullptr;
    double *composition = nullptr, *masses = nullptr, *moleFractions = nullptr;
    // The call allocates all five arrays and the caller frees them.
    ASSERT_EQ(
        EngMassToMoleFractions(&kMix, y, &index, &atoms, &composition, &masses, &moleFractions), 0);
    EXPECT_NEAR(moleFractions[0], x[0], 1e-6);
    for (void* q :
         {static_cast<void*>(index), static_cast<void*>(atoms), static_cast<void*>(composition),
          static_cast<void*>(masses), static_cast<void*>(moleFractions)})
      std::free(q);
  });
}

TEST_F(NasaGasTest, RegisteredAgainInTheNextRun) {
  Register();
  capture.Clear();
  Ok([] {
    const double molarMass = 28.0134, composition[2] = {2, 0};
    // Zeroed blocks of the size for a single range, 10 * 2 - 8 = 12 for cp and 7 for each
    // transport law. Their content does not matter, because the taken index is what gets reported.
    double cp[12] = {}, mu[7] = {}, lambda[7] = {}, params[8] = {};
    const int g = 1;
    EXPECT_EQ(
        EngRegisterNasaSpecies(&molarMass, "N2", composition, cp, mu, lambda, params, &kMix, &g),
        2);
  });
  EXPECT_EQ(Err(), "\nA gas with index 1 in mixture 5 is defined twice in your system.\n");
  EndRun();
  capture.Clear();
  Register();
  EXPECT_EQ(Err(), "");
  Ok([] {
    const int n2 = 1;
    // The identifiers start again at 300 after the end of the run instead of counting on.
    EXPECT_EQ(EngGetGas(&kMix, &n2)->nasaGasId, 300);
  });
  EXPECT_REL(Single(enggascp_, 1, 500), kRN2 * kN2Low.CpOverR(500), 1e-12);
}

TEST_F(NasaGasTest, MolarMassMustBePositive) {
  Ok([] {
    const int m = 6, gases = 1, none = 0, elements = 1, atoms[1] = {7}, instance = 1, g = 1;
    ASSERT_EQ(CommonRegisterEngMixtureProp_(&m, &gases, &none, nullptr, &none, nullptr, &none,
                                            nullptr, &elements, atoms, &instance, "SPECIES01", 4),
              0);
    double *cp = nullptr, *mu = nullptr, *lambda = nullptr, *params = nullptr;
    EngReadCpFile(DataFile("N2_cp.data").c_str(), &cp);
    EngReadMuFile(DataFile("N2_mu.data").c_str(), &mu);
    EngReadLambdaFile(DataFile("N2_lambda.data").c_str(), &lambda);
    EngReadGasParamFile(DataFile("N2_gas.data").c_str(), &params);
    // The coefficient blocks come from the same files as in the other tests, so the negative mass
    // is what causes the refusal.
    const double molarMass = -28, composition[1] = {2};
    EXPECT_EQ(EngRegisterNasaSpecies(&molarMass, "N2", composition, cp, mu, lambda, params, &m, &g),
              2);
    // The caller still owns the blocks after a refused registration.
    for (double* block : {cp, mu, lambda, params}) std::free(block);
  });
  EXPECT_EQ(Err(),
            "\nThe molar mass of the gas with index 1 (N2) in mixture 6 is null or negative."
            "\nCheck the gas properties.\n");
}

}  // namespace
