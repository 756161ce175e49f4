// ENGDEF02: the phasing of the cylinders from the firing order or by hand, the crank
// geometry with offsets, the printed table, the checks, the declarations at the first
// evaluation, and the parsers of firing orders and integer lists.
#include <cstdio>

#include "engine_setup.h"

namespace {

// Angles [degree] by cylinder number, from the stored definition.
std::vector<double> StoredAngles(int n) {
  // Slot 0 stays unused at 0, so the vector is indexed directly by the cylinder numbers, which
  // start at 1.
  std::vector<double> angles(n + 1);
  double out[7];
  int unused = 0;
  for (int k = 1; k <= n; ++k) {
    eng_get_crank_data_(out, &unused, k);
    // The stored angle is in radians and out[2] carries it, so -pi comes back as -180.
    angles[k] = out[2] * 180 / kPi;
  }
  return angles;
}

using EngineDefinitionTest = EngTest;

// Four cylinders share the 720 degrees of a four-stroke cycle, so each step of the order 1-3-4-2
// lags the one before by 180 degrees. With r = 0.04 m the piston is at 0 at top dead centre and at
// -2 r = -0.08 m half a turn later.
TEST_F(EngineDefinitionTest, ThePowertrainEnginePrintsItsPhasingInFiringOrder) {
  EngineDef def;
  Ok([&] { def.Pre(); });
  // The escape \260 is one byte, 0xB0, the degree sign in Latin-1; the same text in UTF-8 would
  // not match.
  EXPECT_EQ(Out(),
            "\n--------------- Engine Phasing ---------------\n"
            "\nInitial phasing of the crankshaft :\n"
            "\nCyl 1 - angle = 0.00\260.\n\nPiston 1 - posi. = 0.000000 m.\n"
            "\nCyl 3 - angle = -180.00\260.\n\nPiston 3 - posi. = -0.080000 m.\n"
            "\nCyl 4 - angle = -360.00\260.\n\nPiston 4 - posi. = 0.000000 m.\n"
            "\nCyl 2 - angle = -540.00\260.\n\nPiston 2 - posi. = -0.080000 m.\n"
            "\n------------------------------------------------\n");
  EXPECT_EQ(Err(), "");
  Ok([&] {
    EXPECT_EQ(eng_get_nbcyl_(), 4);
    EXPECT_EQ(eng_get_nbstrokes_(), 4);
    EXPECT_EQ(eng_get_engdef_generation_(), 2);
    EXPECT_EQ(eng_get_first_cyl_angle_(), 0.0);
    const std::vector<double> angles = StoredAngles(4);
    EXPECT_NEAR(angles[3], -180, 1e-12);
    EXPECT_NEAR(angles[4], -360, 1e-12);
    EXPECT_NEAR(angles[2], -540, 1e-12);
    double chamber[11];
    int ints[2];
    eng_get_chamber_data_(chamber, ints, 1);
    EXPECT_DOUBLE_EQ(chamber[1], 0.08);                   // stroke, 2 r
    EXPECT_DOUBLE_EQ(chamber[2], 0.08);                   // bore
    EXPECT_DOUBLE_EQ(chamber[5], 0.08 * 0.08 * kPi / 4);  // piston surface in m2
    EXPECT_DOUBLE_EQ(chamber[6], 6000e-6);
    EXPECT_EQ(chamber[7], 6.18);  // Woschni coefficients, unconverted
    EXPECT_EQ(chamber[10], 0.0);
    EXPECT_EQ(ints[1], 3);
    // The delay starts at 1 so that the 0 expected below must have been written by the call. The
    // stroke comes out in mm here, 80, while the chamber data hold it in metres, 0.08.
    double stroke = 0, delay = 1;
    engdef02_(&def.one, &stroke, &delay, def.reals.data(), def.ints.data(), def.texts, def.store);
    EXPECT_DOUBLE_EQ(stroke, 80);
    EXPECT_EQ(delay, 0.0);
  });
  // The parameters stay in the units given.
  EXPECT_EQ(def.reals[2], 80);
  // About 5026.5 mm2, the same surface that chamber[5] holds as 5.0265e-3 m2: the conversion goes
  // into the stored definition and not back into the parameter array.
  EXPECT_EQ(def.reals[9], 80 * 80 * kPi / 4);
}

TEST_F(EngineDefinitionTest, OffsetsLengthenTheStrokeAndDelayTopDeadCentre) {
  EngineDef def;
  def.ints[4] = 2;
  def.reals[6] = 10;  // crankshaft offset [mm]
  // The order must have as many items as there are cylinders, so the text and ints[2] are cut down
  // to one together; otherwise the count check would stop the run.
  def.Order("1");
  def.ints[2] = 1;
  Ok([&] { def.Pre(); });
  double stroke = 0, delay = 0;
  Ok([&] {
    engdef02_(&def.one, &stroke, &delay, def.reals.data(), def.ints.data(), def.texts, def.store);
  });
  // Stroke between the extreme pin positions sqrt((L +- r)^2 - e^2), delay asin(e / (L + r)).
  EXPECT_NEAR(stroke, std::sqrt(170.0 * 170 - 100) - std::sqrt(90.0 * 90 - 100), 1e-12);
  // With L = 130 and r = 40 the extremes are sqrt(28800) = 169.7056 and sqrt(8000) = 89.4427. The
  // literal result guards against a mistake shared by the code and the formula above.
  EXPECT_NEAR(stroke, 80.2629, 5e-5);
  EXPECT_NEAR(delay, std::asin(10.0 / 170) * 180 / kPi, 1e-12);
  EXPECT_NEAR(delay, 3.3723, 5e-5);
  // Angle 0 still prints as position 0 with the offset in place, although the delay is no longer
  // zero.
  EXPECT_NE(Out().find("\nCyl 1 - angle = 0.00\260.\n\nPiston 1 - posi. = 0.000000 m.\n"),
            std::string::npos);
}

TEST_F(EngineDefinitionTest, PistonPositionFollowsTheCrankSlider) {
  EngineDef def;
  def.ints[0] = 2;  // manual: cylinder k at -real(17 + k)
  // The formula counts the real parameters from 1, so cylinder 2 reads real 19, which is
  // reals[18]. The three cylinders stand at -90, -37 and -200 degrees.
  def.reals[18] = 90;
  def.reals[19] = 37;
  def.reals[20] = 200;
  Ok([&] { def.Pre(); });
  Ok([] {
    const double r = 0.04, l = 0.13;
    double out[4];
    int unused = 0;
    for (int k = 2; k <= 4; ++k) {
      eng_get_crank_data_(out, &unused, k);
      // Distance of the piston pin from the crank axis, less its top dead centre value.
      const double theta = out[2];
      // Cylinder 2 at -90 degrees: 0 + sqrt(0.0169 - 0.0016) - 0.17 = -0.0463 m. The cosine and
      // the squared sine are even, so this check says nothing about the sign of the angle.
      const double expected =
          r * std::cos(theta) + std::sqrt(l * l - std::pow(r * std::sin(theta), 2)) - (r + l);
      EXPECT_NEAR(out[3], expected, 1e-15) << k;
    }
  });
}

TEST_F(EngineDefinitionTest, FiringOrdersPhaseOneOrTwoBanks) {
  struct Case {
    int cylinders, strokes, banks, pins;
    double bankAngle;
    const char* order;
    std::vector<double> angles;  // in firing order
  };
  // With two pins, bank-one cylinders 1 to 4 are 720 / 4 = 180 degrees apart, and the partner of
  // each follows 180 - 60 = 120 degrees later. With one pin the bank angle has no influence and
  // the eight cylinders are evenly spaced by 720 / 8 = 90. Two-stroke engines divide 360 degrees
  // instead, giving 90 for four cylinders. The last two rows mix, double and trail the separators,
  // which must not create items.
  const Case cases[] = {
      {8, 4, 2, 2, 60, "1-5-2-6-3-7-4-8", {0, -120, -180, -300, -360, -480, -540, -660}},
      {8, 4, 2, 1, 60, "1-5-2-6-3-7-4-8", {0, -90, -180, -270, -360, -450, -540, -630}},
      {4, 2, 1, 1, 0, "1-3-4-2", {0, -90, -180, -270}},
      {1, 4, 1, 1, 0, "1", {0}},
      {4, 4, 1, 1, 0, "1 3;4_2", {0, -180, -360, -540}},
      {4, 4, 1, 1, 0, "1--3-4-2-", {0, -180, -360, -540}},
  };
  for (const Case& c : cases) {
    EngineDef def;
    def.ints[1] = c.strokes;
    def.ints[2] = c.cylinders;
    def.ints[3] = c.banks;
    def.ints[5] = c.pins;
    def.reals[1] = c.bankAngle;
    def.Order(c.order);
    capture.Clear();
    Ok([&] { def.Pre(); });
    std::string table;
    int number = 0, p = 0;
    for (const char* s = c.order; *s; ++s) {
      if (*s >= '0' && *s <= '9') number = number * 10 + (*s - '0');
      // A number ends at a separator or at the last character of the text. The test on number
      // skips the empty pieces between doubled separators, so p advances once per cylinder.
      if ((*s < '0' || *s > '9' || !s[1]) && number) {
        char line[64];
        std::snprintf(line, sizeof line, "\nCyl %d - angle = %.2f\260.\n", number, c.angles[p++]);
        // The comparison is textual, so an angle of zero has to print as 0.00; a negative zero
        // would give -0.00 and fail.
        EXPECT_NE(Out().find(line), std::string::npos) << c.order << ": " << line;
        number = 0;
      }
    }
    // Confirms that the loop above really checked one line per cylinder, since a loop that found
    // no numbers would pass silently.
    EXPECT_EQ(p, c.cylinders) << c.order;
    Ok([&] {
      EngGlobals* g = EngGetGlobals();
      EXPECT_EQ(g->cylinderCount, c.cylinders);
    });
    // One definition may exist per run, so the run is ended before the next case defines its own
    // engine.
    EndRun();
  }
}

TEST_F(EngineDefinitionTest, ManualTimingListsTheCylindersInOrder) {
  EngineDef def;
  def.ints[0] = 2;
  def.reals[18] = 540;
  def.reals[19] = 180;
  def.reals[20] = 360;
  // Manual timing does not read the order: in automatic mode these commas and letters would stop
  // the run.
  def.Order("anything, even 7,7");
  Ok([&] { def.Pre(); });
  const std::string out = Out();
  size_t at = 0;
  const char* lines[] = {"\nCyl 1 - angle = 0.00\260.\n", "\nCyl 2 - angle = -540.00\260.\n",
                         "\nCyl 3 - angle = -180.00\260.\n", "\nCyl 4 - angle = -360.00\260.\n"};
  for (const char* line : lines) {
    // Each search starts where the previous line was found, so the test passes only if the
    // cylinders are listed 1, 2, 3, 4 and not in the order of their angles, which would be 1, 3,
    // 4, 2.
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }
}

TEST_F(EngineDefinitionTest, BadFiringOrdersStopTheRun) {
  struct Case {
    int cylinders, banks, pins;
    const char* order;
    std::string message;
  };
  const std::string incorrect = "\nAt least one cylinder number is incorrect in firing order.\n";
  // The order 1-3-4-3 fails on its sum, 11 instead of 10, whereas 1-5-0-4 adds up to 10 and needs
  // the range check. The paired-throw case puts 1 and 2 next to each other, where the accepted
  // two-bank order pairs 1 with 5 and 2 with 6.
  const Case cases[] = {
      {4, 1, 1, "1,3,4,2",
       "\nNumbers must be separated by ' ', ';', '-' or '_' in firing order.\n"},
      {4, 1, 1, "1-3-4", "\nFiring order contains 3 items for 4 cylinders.\n"},
      {4, 1, 1, "1-3-4-2-5", "\nFiring order contains 5 items for 4 cylinders.\n"},
      {4, 1, 1, "2-1-3-4", "\nFiring order must start on cylinder 1.\n"},
      {4, 1, 1, "1-3-4-3", incorrect},
      {8, 2, 2, "1-2-5-6-3-4-7-8", "\nFiring order not compatible with paired crank throws.\n"},
      // The sum test alone would pass these numbers outside 1..n.
      {4, 1, 1, "1-5-0-4", incorrect},
      {2, 1, 1, "1-99999999999999999999999", incorrect},
  };
  for (const Case& c : cases) {
    EngineDef def;
    def.ints[2] = c.cylinders;
    def.ints[3] = c.banks;
    def.ints[5] = c.pins;
    def.reals[1] = 60;
    def.Order(c.order);
    capture.Clear();
    Stops([&] { def.Pre(); });
    EXPECT_EQ(Err(),
              c.message + "\nFatal error in ENGDEF02 instance 1.\n\nTerminating the program.\n")
        << c.order;
    // The phasing table is not printed before the order has passed its checks, so a rejected order
    // leaves the normal output empty. As nothing is stored either, this loop needs no end of run
    // between cases.
    EXPECT_EQ(Out(), "") << c.order;
    Ok([] { EXPECT_EQ(eng_get_nbcyl_(), 0); });  // nothing stored
  }
}

TEST_F(EngineDefinitionTest, ARepeatedCylinderThatKeepsTheSumLeavesTheMissingOnesAtZero) {
  EngineDef def;
  // The start angle belongs to cylinder 1 and shifts the positions after it: 90, -90, -270, -450.
  // Being nonzero, it also tells a placed cylinder from one left at 0.
  def.reals[0] = 90;
  def.Order("1-3-3-3");  // 1 + 3 + 3 + 3 = 1 + 2 + 3 + 4
  Ok([&] { def.Pre(); });
  EXPECT_EQ(Err(), "");
  // Cylinder 3 takes the angles of positions 2 to 4 in turn and keeps the last one.
  const std::string out = Out();
  const std::string one = "\nCyl 1 - angle = 90.00\260.\n",
                    three = "\nCyl 3 - angle = -450.00\260.\n";
  EXPECT_NE(out.find(one), std::string::npos) << out;
  size_t at = 0;
  int listed = 0;
  while ((at = out.find(three, at)) != std::string::npos) ++listed, ++at;
  // The table has one line per position of the order, and all three lines show the final -450, so
  // the angles are complete before printing starts.
  EXPECT_EQ(listed, 3) << out;
  Ok([] {
    const std::vector<double> angles = StoredAngles(4);
    EXPECT_NEAR(angles[1], 90, 1e-12);
    EXPECT_NEAR(angles[3], -450, 1e-12);
    EXPECT_EQ(angles[2], 0);
    EXPECT_EQ(angles[4], 0);
  });
}

TEST_F(EngineDefinitionTest, ParameterChecksWarnOrStop) {
  const std::string fatal = "\nFatal error in ENGDEF02 instance 1.\n\nTerminating the program.\n";
  struct Case {
    int index;  // real parameter (from 0) or -1 - integer parameter
    double value;
    std::string message;
    bool stops;
  };
  // Values outside a recommended range warn and let the run go on; impossible values stop it. The
  // two integer range checks end without the blank line before the closing sentence, so their
  // texts are written out instead of using the shared ending. With 21 cylinders the four-item
  // order is wrong too, yet just the limit is reported.
  const Case cases[] = {
      {2, 4,
       "\nThe cylinder bore should be in range [10..5000] mm.\n\nWarning in ENGDEF02 instance 1.\n",
       false},
      {2, 0, "\nThe cylinder bore must be strictly positive.\n" + fatal, true},
      {3, -1, "\nThe crank radius must be strictly positive.\n" + fatal, true},
      {4, 20000,
       "\nThe connecting rod length should be in range [10..10000] mm.\n\nWarning in ENGDEF02 "
       "instance 1.\n",
       false},
      {7, 0.5, "\nThe cylinder compression ratio must be greater than 1.\n" + fatal, true},
      {7, 150,
       "\nThe cylinder compression ratio should be in range [1..100].\n\nWarning in ENGDEF02 "
       "instance 1.\n",
       false},
      {8, -1, "\nThe squish height for heat exchange must be positive.\n" + fatal, true},
      {10, 0, "\nThe cylinder head surface for heat exchange must be strictly positive.\n" + fatal,
       true},
      {-1 - 1, 5,
       "\nnumber of strokes must be in range [2..4].\n\nFatal error in ENGDEF02 instance "
       "1.\nTerminating the program.\n",
       true},
      {-1 - 6, 0,
       "\ncylinder wall heat exchange model must be in range [1..4].\n\nFatal error in ENGDEF02 "
       "instance 1.\nTerminating the program.\n",
       true},
      {-1 - 2, 21, "\nThe number of cylinder can not exceed 20 (automatic mode).\n" + fatal, true},
  };
  for (const Case& c : cases) {
    EngineDef def;
    // Real parameter 0 needs a code of its own, hence the shift by one for integers: -2 stands for
    // ints[1], the strokes, and -7 for ints[6], the heat exchange model.
    if (c.index >= 0)
      def.reals[c.index] = c.value;
    else
      def.ints[-1 - c.index] = static_cast<int>(c.value);
    capture.Clear();
    if (c.stops) {
      Stops([&] { def.Pre(); });
    } else {
      Ok([&] { def.Pre(); });
    }
    EXPECT_EQ(Err(), c.message) << c.index << " " << c.value;
    // The cases that merely warn leave a definition behind, which would make the next one fail as
    // a second engine.
    EndRun();
  }
}

TEST_F(EngineDefinitionTest, CylinderLimitOfManualTiming) {
  EngineDef def;
  def.ints[0] = 2;
  // One above the limit of 20, which holds in both timing modes; the message differs between them.
  def.ints[2] = 21;
  Stops([&] { def.Pre(); });
  EXPECT_EQ(Err(),
            "\nThe number of cylinder not exceed 20 (manual mode).\n"
            "\nFatal error in ENGDEF02 instance 1.\n\nTerminating the program.\n");
}

TEST_F(EngineDefinitionTest, OffsetChecksAndTheNoHeatExchangeModel) {
  EngineDef def;
  def.ints[4] = 2;
  // Half the bore is 40 mm and L + r is 170 mm, so both limits are broken at once. Both messages
  // are expected from one run: the checks collect their errors before stopping.
  def.reals[5] = 45;   // pin offset beyond half the bore
  def.reals[6] = 300;  // total offset beyond L + r
  Stops([&] { def.Pre(); });
  EXPECT_EQ(Err(),
            "\nThe piston pin offset must be strictly smaller than half of the bore.\n"
            "\nThe total offset can not exceed (L + crankrad).\n"
            "\nFatal error in ENGDEF02 instance 1.\n\nTerminating the program.\n");
  EndRun();
  capture.Clear();
  EngineDef without;
  // With model 1 the head surface is not checked; the same zero in reals[10] stops the run under
  // the default model.
  without.ints[6] = 1;
  without.reals[10] = 0;
  without.reals[9] = 0;
  Ok([&] { without.Pre(); });
  EXPECT_EQ(Err(), "");
}

TEST_F(EngineDefinitionTest, OneDefinitionAndOneInstanceOnly) {
  EngineDef def;
  Stops([&] { def.Pre(2); });
  EXPECT_EQ(Err(),
            "\nThere can not be two ENGDEF02 submodels on the sketch.\n"
            "\nFatal error in ENGDEF02 instance 2.\n\nTerminating the program.\n");
  // The refused instance leaves no definition, which is why the same object can be set up as
  // instance 1 just below.
  Ok([] { EXPECT_EQ(eng_get_nbcyl_(), 0); });
  EngineDef again;
  Ok([&] { def.Pre(); });
  capture.Clear();
  // This time the instance number is valid and the already stored definition is what stops the
  // run, with a message of its own.
  Stops([&] { again.Pre(); });
  EXPECT_EQ(Err(),
            "There can not be two ENGDEF* on the sketch.\n"
            "\nFatal error in ENGDEF02 instance 1.\n\nTerminating the program.\n");
}

TEST_F(EngineDefinitionTest, FirstEvaluationWarnsOfMissingDeclarations) {
  EngineDef def;
  Ok([&] {
    def.Pre();
    // Heads and chambers are declared for every cylinder and crankshafts for none, so the first
    // evaluation has one item to complain about.
    for (int k = 1; k <= 4; ++k) {
      eng_declare_cylhead_(k);
      eng_declare_chamber_(k);
    }
  });
  capture.Clear();
  double stroke = 0, delay = 0;
  auto evaluate = [&] {
    engdef02_(&def.one, &stroke, &delay, def.reals.data(), def.ints.data(), def.texts, def.store);
  };
  system->firstCall = 1;
  Ok(evaluate);
  EXPECT_EQ(Err(),
            "\nAll the 4 crankshafts are not defined.\n"
            "\nProblems might occur during simulation.\n"
            "\nWarning in ENGDEF02 instance 1.\n");
  capture.Clear();
  system->firstCall = 0;
  Ok(evaluate);
  EXPECT_EQ(Err(), "");
  // Declaring chamber 2 a second time brings the chamber warning on. The heads, declared once
  // each, stay quiet, which shows that the earlier first evaluation did not clear the
  // declarations.
  Ok([] { eng_declare_chamber_(2); });
  system->firstCall = 1;
  Ok(evaluate);
  EXPECT_NE(Err().find("\nAll the 4 chambers are not defined.\n"), std::string::npos);
  EXPECT_EQ(Err().find("cylinder heads"), std::string::npos);
}

TEST_F(EngineDefinitionTest, EndFunctionReleasesTheStore) {
  EngineDef def;
  Ok([&] {
    def.Pre();
    engdef02in_(&def.one, def.reals.data(), def.ints.data(), def.texts, def.store);  // no effect
  });
  ASSERT_NE(def.store[0], nullptr);
  ASSERT_NE(def.store[2], nullptr);
  EXPECT_EQ(*static_cast<int*>(def.store[0]), 4);
  // The store keeps the address of the array pointer, hence the double indirection. Positions
  // count from 0 in 1-3-4-2, so order[1] is 3 and order[3] is 2. The array must not be read after
  // the end function below.
  const int* order = *static_cast<int**>(def.store[2]);
  EXPECT_EQ(order[1], 3);
  EXPECT_EQ(order[3], 2);
  Ok([&] { engdef02end_(&def.one, def.reals.data(), def.ints.data(), def.texts, def.store); });
  EXPECT_EQ(def.store[0], nullptr);
  EXPECT_EQ(def.store[1], nullptr);
  EXPECT_EQ(def.store[2], nullptr);
  // Starting from -1 makes any write by the evaluation visible.
  double stroke = -1, delay = -1;
  Ok([&] {
    engdef02_(&def.one, &stroke, &delay, def.reals.data(), def.ints.data(), def.texts, def.store);
  });
  EXPECT_EQ(stroke, -1);  // nothing to publish without a definition
}

TEST(FiringOrderParser, CountsEveryNumberAndStoresAtMostTheCylinders) {
  int numbers[4] = {0, 0, 0, 0}, found = 0, status = 0;
  const int four = 4, two = 2;
  eng_parse_firing_order_("  1 3;;4__2--", numbers, &four, &found, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(found, 4);
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[1], 3);
  EXPECT_EQ(numbers[2], 4);
  EXPECT_EQ(numbers[3], 2);
  int few[2] = {0, 0};
  // The count goes on past the room in the array, which lets the caller report 5 items for fewer
  // cylinders without writing beyond the end.
  eng_parse_firing_order_("1-2-3-4-5", few, &two, &found, &status);
  EXPECT_EQ(found, 5);
  EXPECT_EQ(few[1], 2);
  // The letter yields status 2, and the 2 read just before it still counts as an item.
  eng_parse_firing_order_("1-2a", few, &two, &found, &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(found, 2);
  // The value is capped at 999 instead of overflowing, far above the 20 cylinders allowed, so a
  // long run of digits ends up rejected as an incorrect cylinder number.
  std::string longRun(5000, '7');
  eng_parse_firing_order_(longRun.c_str(), few, &two, &found, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(few[0], 999);
  // The count is reset to 0, not left at the 1 of the previous call.
  eng_parse_firing_order_("", few, &two, &found, &status);
  EXPECT_EQ(found, 0);
}

TEST(IntegerListParser, SplitsAtTheSeparatorsLikeTheDecimalConversion) {
  int numbers[8] = {};
  // A piece without leading digits gives 0, as x7 does, and trailing characters are dropped, so 9z
  // gives 9. The minus sign is a separator, so -3 is read as 3 and negative numbers cannot be
  // entered. The function is not told the array size; the caller must provide enough room.
  EXPECT_EQ(eng_parse_int_list_("12;x7__-3 +4 9z", numbers), 5);
  const int expected[5] = {12, 0, 3, 4, 9};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(numbers[i], expected[i]) << i;
  EXPECT_EQ(eng_parse_int_list_(" ;-_", numbers), 0);
  std::string piece(300, '9');
  // Here an oversized number is capped at the largest int, not at 999 as in the firing order
  // parser.
  EXPECT_EQ(eng_parse_int_list_((piece + "-" + std::string(300, 'a') + "-5").c_str(), numbers), 3);
  EXPECT_EQ(numbers[0], 2147483647);
  EXPECT_EQ(numbers[1], 0);
  EXPECT_EQ(numbers[2], 5);
}

}  // namespace
