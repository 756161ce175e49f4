// The engine gas registry: gas records of a mixture, read-side operations and their
// messages, the element table, species mixtures with mass and mole fractions and the air
// share, and the release at the end of the run.
#include <cstdlib>

#include "engine_test_support.h"

namespace {

using GasRegistryTest = EngTest;

// Common start of the message from three different accessors. Each adds its own ending, so the
// tests append that part themselves.
const std::string kNotSet = "\nThe mixture index 7 is not set properly.";

// A species mixture 5 of nitrogen and oxygen atoms: gas 1 N2, gas 2 O2, gas 3 NO, with
// argon as a fourth element in the air, and the air species 1 and 2.
void RegisterSpeciesMixture() {
  const int kind = 4;
  const int m = 5, gases = 3, solids = 0, liquids = 1, hydrocarbons = 0, elements = 2;
  // The order of the atomic numbers fixes the meaning of each composition entry: first nitrogen
  // (7), then oxygen (8). The liquid list names gas 3 by its one-based index.
  const int liquidList[1] = {3}, atoms[2] = {7, 8}, instance = 4;
  // The mixture has to come before its species, because EngRegisterSpecies refuses a mixture that
  // is not registered. Lists with a count of zero are passed as null.
  ASSERT_EQ(CommonRegisterEngMixtureProp_(&m, &gases, &solids, nullptr, &liquids, liquidList,
                                          &hydrocarbons, nullptr, &elements, atoms, &instance,
                                          "SPECIES01", kind),
            0);
  // Constant data (model code 300): cp, mu, lambda, r and formation enthalpy.
  const double n2[6] = {300, 1040, 1.8e-5, 0.026, 8314.51 / 28.0134, 0};
  const double o2[6] = {300, 920, 2.0e-5, 0.027, 8314.51 / 31.9988, 0};
  const double no[6] = {300, 995, 1.9e-5, 0.026, 8314.51 / 30.0061, 90.29};
  // Atoms per molecule in the order of the atom list, so NO is one of each. The molar masses that
  // follow agree with the gas constants above: 2 x 14.0067 = 28.0134 for N2, and 14.0067 + 15.9994
  // = 30.0061 for NO.
  const double c1[2] = {2, 0}, c2[2] = {0, 2}, c3[2] = {1, 1};
  const int g1 = 1, g2 = 2, g3 = 3;
  ASSERT_EQ(EngRegisterSpecies(n2, "N2", c1, &m, &g1), 0);
  ASSERT_EQ(EngRegisterSpecies(o2, "O2", c2, &m, &g2), 0);
  ASSERT_EQ(EngRegisterSpecies(no, "NO", c3, &m, &g3), 0);
}

TEST_F(GasRegistryTest, MixtureNotSet) {
  const int m = 7;
  int count = -1;
  Ok([&] { EXPECT_EQ(EngGetGasCount(&m, &count), 2); });
  // The count started at -1, so this shows that a failed call still writes 0 through the pointer.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Err(), kNotSet +
                       "\nA submodel for mixture definition should be included                     "
                       "      in your circuit.\n");
  capture.Clear();
  Ok([&] { EXPECT_EQ(EngGetElementCount(&m, &count), 2); });
  EXPECT_EQ(Err(), kNotSet + "\nA submodel for gas definition must be included in your circuit.\n");
  capture.Clear();
  // This accessor stops the run where the two above return status 2, so code that wants to go on
  // without a mixture can't use it as a probe.
  Stops([] { EngGetMixtureSize(7); });
  EXPECT_EQ(Err(),
            kNotSet + "\nA submodel for gas definition should be included in your circuit.\n");
  capture.Clear();
  const int outside = 150;
  Ok([&] { EXPECT_EQ(EngGetGasCount(&outside, &count), 2); });  // no index beyond the tables
}

TEST_F(GasRegistryTest, GasRecordsGrowAndKeepTheLowestIndex) {
  Ok([] {
    const int m = 2, three = 3, one = 1, five = 5;
    EngGprops* r = EngGetGprops();
    // Creating gas 3 first makes records 1 to 3 and sets the lowest index to 3. Creating gas 1
    // then lowers that index without adding records, and gas 5 extends the array to five.
    EngCreateGasProp(&m, &three);
    EXPECT_EQ(r->gasCount[2], 3);
    EXPECT_EQ(r->firstGas[2], 3);
    for (int i = 0; i < 3; ++i) {
      const EngGas& g = r->gases[2][i];
      EXPECT_EQ(g.defined + g.hrefinit + g.isLiquid + g.thFluidIndex, 0);
    }
    // A mark in gas 2 that must survive the growth to five records. The test reads through
    // r->gases again after each call instead of keeping a pointer to a gas, so it does not rely on
    // the array staying in place.
    r->gases[2][1].molarMass = 44;
    EngCreateGasProp(&m, &one);
    EXPECT_EQ(r->gasCount[2], 3);
    EXPECT_EQ(r->firstGas[2], 1);
    EngCreateGasProp(&m, &five);
    EXPECT_EQ(r->gasCount[2], 5);
    EXPECT_EQ(r->gases[2][1].molarMass, 44);
    EXPECT_EQ(r->gases[2][4].defined, 0);
  });
}

TEST_F(GasRegistryTest, ElementTable) {
  EXPECT_EQ(EngAtomicMass(1), 1.00794);
  EXPECT_EQ(EngAtomicMass(6), 12.0107);
  EXPECT_EQ(EngAtomicMass(7), 14.0067);
  EXPECT_EQ(EngAtomicMass(8), 15.9994);
  EXPECT_EQ(EngAtomicMass(18), 39.948);
  EXPECT_EQ(EngAtomicMass(43), 98);
  // Element 117 is inside the table but has no mass, so a valid atomic number can still give 0.
  // The table ends at 118, and 119 stops the run.
  EXPECT_EQ(EngAtomicMass(117), 0);
  EXPECT_EQ(EngAtomicMass(118), 294);
  // Standard atomic weights rise with the atomic number, with the known inversions Ar-K,
  // Co-Ni, Te-I and Th-Pa (and the radioactive elements' mass numbers).
  int inversions = 0;
  // A wrong entry that breaks the rising order changes the count of four. Ending at 92 keeps
  // element 117 out, whose mass of 0 would count as one more inversion.
  for (int z = 2; z <= 92; ++z)
    if (EngAtomicMass(z) < EngAtomicMass(z - 1)) ++inversions;
  EXPECT_EQ(inversions, 4);
  Stops([] { EngAtomicMass(119); });
  EXPECT_EQ(Err(), "\nAssertion failed: index >= 1 && index <= ENG_NELE\n");
}

TEST_F(GasRegistryTest, MassAndMoleFractionsOfASpeciesMixture) {
  Ok([] {
    RegisterSpeciesMixture();
    const int m = 5;
    const double y[3] = {0.5, 0.5, 0};
    // Starting as null, these pointers receive arrays from the conversion, and the caller releases
    // them with std::free. The second conversion is given the same index, atom, composition and
    // mass pointers again, with a new one for its result.
    int *index = nullptr, *atoms = nullptr;
    double *composition = nullptr, *masses = nullptr, *x = nullptr;
    ASSERT_EQ(EngMassToMoleFractions(&m, y, &index, &atoms, &composition, &masses, &x), 0);
    EXPECT_NEAR(masses[0], 28.0134, 1e-12);
    EXPECT_NEAR(masses[1], 31.9988, 1e-12);
    EXPECT_NEAR(masses[2], 30.0061, 1e-12);
    // A mole fraction is y/M divided by the sum of y/M over the species. With equal masses of N2
    // and O2 the factor 0.5 cancels, leaving 31.9988 / 60.0122, about 0.533, for N2 and about
    // 0.467 for O2.
    EXPECT_NEAR(x[0], 31.9988 / 60.0122, 1e-14);
    EXPECT_NEAR(x[1], 28.0134 / 60.0122, 1e-14);
    EXPECT_EQ(x[2], 0);
    double* back = nullptr;
    ASSERT_EQ(EngMoleToMassFractions(&m, x, &index, &atoms, &composition, &masses, &back), 0);
    EXPECT_NEAR(back[0], 0.5, 1e-15);
    EXPECT_NEAR(back[1], 0.5, 1e-15);
    for (void* p :
         {static_cast<void*>(index), static_cast<void*>(atoms), static_cast<void*>(composition),
          static_cast<void*>(masses), static_cast<void*>(x), static_cast<void*>(back)})
      std::free(p);
  });
}

TEST_F(GasRegistryTest, SpeciesListsAndLookups) {
  Ok([] { RegisterSpeciesMixture(); });
  const int m = 5;
  int g = 0;
  Ok([&] {
    EXPECT_EQ(EngFindSpecies(&m, "O2", &g), 0);
    EXPECT_EQ(g, 2);
    int* liquids = nullptr;
    EXPECT_EQ(EngGetLiquids(&m, &liquids), 0);
    EXPECT_EQ(liquids[0], 3);
    std::free(liquids);
    int count = 0;
    EXPECT_EQ(EngGetElementCount(&m, &count), 0);
    EXPECT_EQ(count, 2);
    int given[2] = {0, 0};
    int* into = given;
    EXPECT_EQ(EngGetElements(&m, &into), 0);  // the caller's array is filled
    EXPECT_EQ(given[1], 8);
    // The assignment in parentheses yields count itself, so its address can be passed in the same
    // expression once it holds 3.
    EXPECT_EQ(EngCheckSpeciesCount(&m, &(count = 3)), 0);
    const int three = 3;
    double* composition = nullptr;
    EXPECT_EQ(EngGetComposition(&m, &three, &composition), 0);
    EXPECT_EQ(composition[0], 1);
    EXPECT_EQ(composition[1], 1);
    std::free(composition);
    EXPECT_EQ(enggethformation_(&m, &three), 90.29);
  });
  EXPECT_EQ(Err(), "");
  Ok([&] {
    EXPECT_EQ(EngFindSpecies(&m, "o2", &g), 2);  // names compare exactly
    // Without solids the call returns 2 and leaves the pointer null, so there is nothing to free
    // here, unlike the liquids above.
    int* solids = nullptr;
    EXPECT_EQ(EngGetSolids(&m, &solids), 2);
    EXPECT_EQ(solids, nullptr);
    const int one = 1;
    // Gas 1 is a species of the mixture, but the liquid list holds gas 3 alone, so the message
    // names N2 as missing among the liquids.
    EXPECT_EQ(EngCheckLiquid(&m, &one), 2);
    int count = 2;
    EXPECT_EQ(EngCheckSpeciesCount(&m, &count), 2);
  });
  EXPECT_EQ(Err(),
            "\nSpecies name \"o2\" is not listed among the species                          "
            "defined in the mixture definition component."
            "\nAt least one solid must be defined.\n                          Please define one "
            "solid in the mixture definition                          component."
            "\nSpecies name \"N2\" is not listed among the liquids                          "
            "defined in the mixture definition component."
            "\nThe number of species should be identical as the one                          "
            "defined in the mixture definition component.\n");
}

TEST_F(GasRegistryTest, AirShareOfTheSpecies) {
  Ok([] { RegisterSpeciesMixture(); });
  const int m = 5, two = 2;
  const int airSpecies[2] = {1, 2};
  const double air[2] = {0.767, 0.233};
  Ok([&] { ASSERT_EQ(EngRegisterAirComposition(&m, &two, airSpecies, air), 0); });
  struct Case {
    std::vector<double> y;
    std::vector<double> shares;
  };
  // Fresh air in its own proportions is all air; with a species missing none of it is; a
  // surplus of oxygen leaves only the part that fits the air composition.
  const double s = 0.6 / 0.767;  // mass of air that 0.6 of nitrogen admits
  const Case cases[] = {
      {{0.767, 0.233, 0}, {1, 1, -7}},
      {{0.4, 0, 0.6}, {0, 0, -7}},
      {{0, 0, 1}, {0, 0, -7}},
      {{0.6, 0.3, 0.1}, {1, s * 0.233 / 0.3, -7}},
  };
  for (const Case& c : cases) {
    Ok([&] {
      // The -7 marks entries that must not be written: species 3 is not part of the air, so its
      // share stays as the caller left it. The share array is the caller's own, while the two null
      // pointers receive arrays that are freed after each case.
      double shares[3] = {-7, -7, -7};
      double* out = shares;
      double *q = nullptr, *ratios = nullptr;
      ASSERT_EQ(EngAirShareOfSpecies(&m, c.y.data(), airSpecies, air, &q, &ratios, &out), 0);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(shares[i], c.shares[i], 1e-14) << c.y[0] << " " << i;
      std::free(q);
      std::free(ratios);
    });
  }
  capture.Clear();
  // The count of 4 exceeds the mixture's three species and also the length of these two-element
  // arrays, so it has to be refused before any entry is read. With a count of 2, the same list
  // then fails on species 4.
  const int species[2] = {1, 4}, four = 4;
  const double negative[2] = {0.5, -0.1};
  Ok([&] {
    EXPECT_EQ(EngRegisterAirComposition(&m, &four, species, air), 2);
    EXPECT_EQ(EngRegisterAirComposition(&m, &two, airSpecies, negative), 2);
    EXPECT_EQ(EngRegisterAirComposition(&m, &two, species, air), 2);
  });
  EXPECT_EQ(
      Err(),
      "\nThe number of species used to defined the air                          composition should "
      "be less or equal to the number of                          species used in the mixture.\n"
      "\nSpecies mass fraction for air composition must                             be positive or "
      "null."
      "\nThe air species with index 4 is not a species of the mixture 5.\n");
}

TEST_F(GasRegistryTest, AtomicNumbersOutsideTheTableAreRefused) {
  const int m = 6, gases = 2, none = 0, elements = 3, instance = 1;
  // One below and one above the valid atomic numbers 1 to 118. The bad value is second in the
  // list, and the message calls it element 1 because it counts from 0.
  for (int z : {0, 119}) {
    const int atoms[3] = {1, z, 8};
    capture.Clear();
    Ok([&] {
      EXPECT_EQ(CommonRegisterEngMixtureProp_(&m, &gases, &none, nullptr, &none, nullptr, &none,
                                              nullptr, &elements, atoms, &instance, "SPECIES01", 4),
                2);
      // The refusal comes before any gas record is made, so mixture 6 is left without an array.
      EXPECT_EQ(EngGetGprops()->gases[6], nullptr);
    });
    EXPECT_EQ(Err(), "\nElement 1 has its atomic number equal to " + std::to_string(z) + "." +
                         (z < 1 ? "\nAtomic number should be strictly positive."
                                : "\nAtomic number should not exceed 118."));
  }
  capture.Clear();
  // The atoms are valid this time, so the size alone is refused. The limit of 100 covers gases and
  // solids together, which is why the message gives both numbers.
  const int many = 101;
  Ok([&] {
    const int atoms[3] = {1, 6, 8};
    EXPECT_EQ(CommonRegisterEngMixtureProp_(&m, &many, &none, nullptr, &none, nullptr, &none,
                                            nullptr, &elements, atoms, &instance, "SPECIES01", 4),
              2);
  });
  EXPECT_EQ(Err(), "\nThe mixture 6 can not hold 101 gases and 0 solids (at most 100 species).\n");
}

TEST_F(GasRegistryTest, UnknownLibraryStillRegisters) {
  const int m = 5, gases = 2, none = 0, elements = 1, atoms[1] = {8}, instance = 1;
  Ok([&] {
    EXPECT_EQ(CommonRegisterEngMixtureProp_(&m, &gases, &none, nullptr, &none, nullptr, &none,
                                            nullptr, &elements, atoms, &instance, "X", 9),
              2);
    // Status 2 does not mean that nothing happened: the unknown kind 9 and the gas count are
    // stored all the same, in contrast to a refused atomic number.
    EXPECT_EQ(EngGetGprops()->mixtureKind[5], 9);
    EXPECT_EQ(EngGetGprops()->gasCount[5], 2);
  });
  EXPECT_EQ(Err(), "Unknown gas library.\n");
}

TEST_F(GasRegistryTest, ReleaseEmptiesEverythingAndMayRepeat) {
  Ok([] {
    RegisterSpeciesMixture();
    EngGprops* r = EngGetGprops();
    EngFreeGprops(0, r);
    for (int m = 0; m < ENG_MIXTURES; ++m) {
      EXPECT_EQ(r->gasCount[m], 0);
      EXPECT_EQ(r->gases[m], nullptr);
      EXPECT_EQ(r->elements[m], nullptr);
      EXPECT_EQ(r->submodelName[m], nullptr);
    }
    // Clearing this mark for gas 1 is what lets the same species be registered again below without
    // being reported as duplicates.
    EXPECT_EQ(r->gasDefined[5][0], 0);
    EngFreeGprops(0, r);       // harmless
    RegisterSpeciesMixture();  // the same gases again, without "defined twice"
    const int m = 5;
    // Releases one mixture and leaves the record itself in use. The end of the run then goes over
    // a registry that is already partly emptied and must cope with it.
    EngFreeMixture(&m);
    EXPECT_EQ(r->gasCount[5], 0);
  });
  EXPECT_EQ(Err(), "");
  EndRun();
  Ok([] { EXPECT_EQ(EngGetGprops()->gasCount[5], 0); });
}

// Creation only makes the record; the end of a run empties it and leaves it in its slot for
// the next run; it is freed when the system is destroyed.
TEST_F(GasRegistryTest, TheRecordStaysInItsSlotUntilTheSystemGoes) {
  void** slot = nullptr;
  Ok([&] { slot = KorGetPropertySlot(KorGetPropertyIndex("ENG_Gprops")); });
  ASSERT_EQ(*slot, nullptr);
  // Gives 0 when the system has no at-end registry yet, so the count can be taken before anything
  // has been registered.
  auto endCallbacks = [&] {
    const AtEndRegistry* registry = GetAtEndRegistry(system);
    return registry && registry->atEnd ? registry->atEnd->size : 0;
  };
  const int before = endCallbacks();
  EngGprops* r = nullptr;
  Ok([&] { r = EngGetGprops(); });
  // Asking for the record adds no end callback, so reading the registry alone does not schedule a
  // release.
  EXPECT_EQ(endCallbacks(), before);
  Ok([] { RegisterSpeciesMixture(); });
  EndRun();
  // The pointer taken before the end of the run is still the one in the slot. The mixture arrays
  // are gone, but r may be read, and the next registration fills it again.
  EXPECT_EQ(*slot, r);
  EXPECT_EQ(r->gasCount[5], 0);
  EXPECT_EQ(r->gases[5], nullptr);
  Ok([] { RegisterSpeciesMixture(); });  // the next run fills the same record
  EXPECT_EQ(r->gasCount[5], 3);
  EXPECT_EQ(Err(), "");
  // Destroying the system frees the record and clears the slot. From here on r points to freed
  // memory, so the check looks at the slot and no longer at r.
  Ok([] { KorcallAtExit(); });
  EXPECT_EQ(*slot, nullptr);
}

}  // namespace
