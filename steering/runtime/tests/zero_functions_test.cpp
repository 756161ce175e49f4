// Zero functions: direction codes, the sign rule, hysteresis, crossings and pre values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime_test_support.h"

namespace {

// Rows laid out as the model writes them: condition, number, path, kind, hysteresis flag.
const NUV_ZeroCrossingEntry kTable[] = {
    {"rackPosition>rackStop.esb.l1", 0, "rackStop.esb", 2, 1},
    {"rackStop.esb.l2<-rackPosition", 1, "rackStop.esb", 0, 1},
    {"-5e-10+Fst_corr<=0", 2, "steeringGear.tcb.rfbrZ", 1, 1},
    {"der(dXn)>=-5e-06", 3, "steeringGear.tcb.rfbrZ", 3, 1},
    {"other", 4, "p", 4, 1},
    {"other", 5, "p", 5, 1},
    {"no hysteresis", 6, "p", 2, 0},
    {"unknown kind", 7, "p", 9, 1},
};
// Follows the table, so a new row enlarges every loop below. The expected array in the direction
// test would then be filled up with 0 for a missing entry.
constexpr int kCount = sizeof kTable / sizeof kTable[0];

// Sets up one relation per row of kTable. The tests write operands, old signs and crossing counts
// straight into the arrays and then call a single step, so each step is checked without the ones
// that normally come before it.
class ZeroFunctionTest : public nuvtest::SystemDataFixture {
 protected:
  void SetUp() override {
    SystemDataFixture::SetUp();
    // The allocation gets no count as an argument, so the size has to be in place first.
    sd_->size.nzf = kCount;
    NUV_AllocZeroFunctions(sd_.get(), kTable, 1, nullptr);
    NUV_ResetZeroFunctions(sd_.get());
    sd_->hysteresisActive = 1;
  }
  void TearDown() override {
    NUV_FreeZeroFunctions(sd_.get(), 1, nullptr);
    EXPECT_EQ(sd_->zf, nullptr);
    SystemDataFixture::TearDown();
  }
  NUV_SystemData& sd() { return *sd_; }
};

TEST_F(ZeroFunctionTest, DirectionCodesComeFromKindAndHysteresisFlag) {
  // With hysteresis, a > b gives 2, a < b gives -2, a <= b gives -1 and a >= b gives 1, so the
  // strict relations have magnitude 2. Row 6 is also a > b, but without the hysteresis flag it
  // gets 3. Kinds 4, 5 and the unknown 9 give 0.
  const int32_t expected[kCount] = {2, -2, -1, 1, 0, 0, 3, 0};
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(sd().zfDirection[i], expected[i]) << i;
}

TEST_F(ZeroFunctionTest, SignRuleOnATableOfRelations) {
  // Where the old sign must not matter it is set to something other than the expected sign, so a
  // rule that wrongly kept it would fail.
  const struct {
    int relation;
    double zf, hysteresis;
    int32_t oldSign, sign;
  } cases[] = {
      {0, 0.5, 0.0, -1, 1},    {0, -0.5, 0.0, 1, -1},
      {0, 0.0, 1e-10, -1, -1},  // zero value, nonzero hysteresis: the old sign
      {0, NAN, 0.0, 1, 1},      // not a number: the old sign
      {0, 0.0, 0.0, 1, -1},     // a > b, both zero: -1
      {1, 0.0, 0.0, -1, 1},     // a < b: 1
      {2, 0.0, 0.0, 1, -1},     // a <= b: -1
      {3, 0.0, 0.0, -1, 1},     // a >= b: 1
      {4, 0.0, 0.0, 1, 0},      // other kinds: 0
      {6, 0.0, 0.0, 1, 0},
  };
  for (const auto& c : cases) {
    sd().zf[c.relation] = c.zf;
    sd().zfHysteresis[c.relation] = c.hysteresis;
    sd().zfOldSign[c.relation] = c.oldSign;
    NUV_ComputeZeroSign(&sd(), c.relation);
    EXPECT_EQ(sd().zfSign[c.relation], c.sign) << c.relation << " " << c.zf;
  }
}

TEST_F(ZeroFunctionTest, HysteresisOnATableOfRelations) {
  // The band starts at 1e-10 and is multiplied by the larger operand magnitude if that exceeds 1.
  // In event passes, each crossing beyond the fifth multiplies it by 10: seven crossings give
  // 1e-10 * 10^2 = 1e-8. Its sign pushes the zero function away from switching, up while a > b or
  // a >= b holds and down while a < b holds.
  const struct {
    int relation;
    int32_t oldSign, crossings, eventFlag;
    double a, b;
    double hysteresis;
  } cases[] = {
      {0, 1, 0, 0, 0.0, 0.0, 1e-10},   // a > b holding: pushed up
      {0, 0, 0, 0, 0.0, 0.0, -1e-10},  // a > b with old sign 0: treated as not holding
      {3, 0, 0, 0, 0.0, 0.0, 1e-10},   // a >= b with old sign 0: holding
      {1, -1, 0, 0, 0.0, 0.0, -1e-10},
      {4, 1, 0, 0, 0.0, 0.0, 0.0},           // other kinds: none
      {6, 1, 0, 0, 0.0, 0.0, 0.0},           // no hysteresis
      {0, 1, 300, 0, 300.0, -5.0, 300e-10},  // scaled by the larger operand
      {0, 1, 0, 0, 0.5, 0.2, 1e-10},         // operands below 1: not scaled
      {0, 1, 5, 1, 0.0, 0.0, 1e-10},         // at the threshold: no growth
      {0, 1, 6, 1, 0.0, 0.0, 1e-9},          // one crossing more: one factor
      {0, 1, 7, 1, 0.0, 0.0, 1e-8},
      {0, 1, 7, 0, 0.0, 0.0, 1e-10},     // growth only in event passes
      {4, 1, 0, 0, INFINITY, 0.0, 0.0},  // no band stays no band next to an infinite operand
      {6, 1, 0, 0, 0.0, -INFINITY, 0.0},
      {0, 1, 0, 0, INFINITY, 0.0, NUV_HYSTERESIS_LIMIT},  // a band saturates
  };
  for (const auto& c : cases) {
    sd().zfOldSign[c.relation] = c.oldSign;
    sd().zfCrossings[c.relation] = c.crossings;
    sd().zfA[c.relation] = c.a;
    sd().zfB[c.relation] = c.b;
    // The event flag stays in the message record between rows, so every row has to set it.
    md().event = c.eventFlag;
    NUV_ComputeHysteresis(&sd(), c.relation);
    // The tolerance is relative, so rows that expect 0.0 demand exactly zero. This matters for an
    // infinite operand, where infinity times zero would give a value that is not a number.
    EXPECT_NEAR(sd().zfHysteresis[c.relation], c.hysteresis, std::fabs(c.hysteresis) * 1e-12)
        << c.relation << " crossings " << c.crossings;
  }
  // Relation 0 still has the infinite operand of the last row, yet with hysteresis switched off
  // its band is exactly zero.
  settings_.hysteresis = 0;
  NUV_ComputeHysteresis(&sd(), 0);
  EXPECT_EQ(sd().zfHysteresis[0], 0.0);
}

TEST_F(ZeroFunctionTest, AdaptiveGrowthSaturatesInsteadOfOverflowing) {
  md().event = 1;
  sd().zfOldSign[0] = 1;
  // Ten to the power of nearly 100000 is far beyond the range of a double, so the growth has to
  // stop at the limit. For relation 0 the operand 1e8 adds its own scaling; relation 1 reaches the
  // limit by growth alone.
  sd().zfCrossings[0] = 100000;
  sd().zfA[0] = 1e8;
  NUV_ComputeHysteresis(&sd(), 0);
  EXPECT_EQ(sd().zfHysteresis[0], NUV_HYSTERESIS_LIMIT);
  sd().zfOldSign[1] = 1;
  sd().zfCrossings[1] = 100000;
  NUV_ComputeHysteresis(&sd(), 1);
  EXPECT_EQ(sd().zfHysteresis[1], NUV_HYSTERESIS_LIMIT);
  // A factor of 1 never grows, however many crossings there are.
  settings_.adaptFactor = 1;
  sd().zfCrossings[0] = INT32_MAX;
  // Takes away the scaling by 1e8, so that the plain band of 1e-10 is expected.
  sd().zfA[0] = 0.0;
  NUV_ComputeHysteresis(&sd(), 0);
  EXPECT_EQ(sd().zfHysteresis[0], 1e-10);
}

TEST_F(ZeroFunctionTest, RelationWithHysteresisSwitchesOnlyBeyondTheBand) {
  // a > b currently holding.
  sd().zfActive[0] = 1;
  sd().zfOldSign[0] = 1;
  NUV_ComputeHysteresis(&sd(), 0);
  // The stored value is a - b plus the band: 1.0 - 1.0 + 1e-10 is still positive, so the relation
  // holds on although a > b is no longer true.
  NUV_SetZeroFunction(1.0, 1.0, 0, &sd());
  EXPECT_EQ(sd().zf[0], 1e-10);
  EXPECT_EQ(sd().zfSign[0], 1);
  // Now a - b is -2e-10, which is more than the band of 1e-10 can make up for. The sum is about
  // -1e-10 and the relation switches.
  NUV_SetZeroFunction(0.5 - 2e-10, 0.5, 0, &sd());
  EXPECT_EQ(sd().zfSign[0], -1);
  // The operands are kept because NUV_ComputeHysteresis scales the band by them.
  EXPECT_EQ(sd().zfA[0], 0.5 - 2e-10);
  EXPECT_EQ(sd().zfB[0], 0.5);
}

TEST_F(ZeroFunctionTest, InactiveRelationTakesItsOldSignFromTheOperandsFirst) {
  sd().zfActive[0] = 0;
  sd().zfOldSign[0] = 1;
  // An inactive relation has no usable history. The stored old sign of 1 would give a band of
  // +1e-10 and make equal operands count as a > b; taking the sign of 0.25 - 0.25 first avoids
  // that.
  NUV_SetZeroFunction(0.25, 0.25, 0, &sd());  // old sign := 0, so the band points down
  EXPECT_EQ(sd().zfOldSign[0], 0);
  EXPECT_EQ(sd().zfHysteresis[0], -1e-10);
  EXPECT_EQ(sd().zfSign[0], -1);
}

TEST_F(ZeroFunctionTest, CrossingDetectionCountsAndCommits) {
  for (int i = 0; i < kCount; ++i) {
    sd().zfActive[i] = 1;
    sd().zfOldSign[i] = 1;
    // Only zf is changed here and zfSign is not recomputed, so both checks have to work from the
    // zero function values and the old signs.
    sd().zf[i] = 1.0;
  }
  EXPECT_EQ(NUV_ZeroSignsChanged(&sd()), 0);
  sd().zf[6] = -1.0;  // no hysteresis: never a crossing, but committed
  // The two checks can disagree: this one sees the change of a relation without hysteresis, while
  // the detection below commits it but reports no crossing.
  EXPECT_EQ(NUV_ZeroSignsChanged(&sd()), 1);
  EXPECT_EQ(NUV_DetectZeroCrossing(&sd()), 0);
  EXPECT_EQ(sd().zfOldSign[6], -1);
  EXPECT_EQ(sd().zfCrossings[6], 0);

  sd().zf[2] = -1.0;
  sd().zf[3] = -1.0;
  // The result is a flag, not a count: two relations changed and it is still 1.
  EXPECT_EQ(NUV_DetectZeroCrossing(&sd()), 1);
  EXPECT_EQ(sd().zfCrossings[2], 1);
  EXPECT_EQ(sd().zfCrossings[3], 0);  // only the first is counted
  EXPECT_EQ(sd().zfOldSign[3], -1);   // but all are committed

  // Clearing the counters also ends the growth of the bands, which depends on them.
  NUV_ResetHysteresis(&sd());
  EXPECT_EQ(sd().zfCrossings[2], 0);
}

TEST_F(ZeroFunctionTest, ActiveMarksFollowTheEvaluatedOnes) {
  std::memset(sd().zfEvaluated, 0, kCount);
  sd().zfEvaluated[1] = 1;
  sd().zfActive[6] = 1;
  NUV_UpdateZeroActive(&sd());
  EXPECT_EQ(sd().zfActive[0], 0);
  EXPECT_EQ(sd().zfActive[1], 1);
  EXPECT_EQ(sd().zfActive[6], 1);  // no-hysteresis relations keep their mark
  // The evaluated mark is used up by the update, so a relation has to be evaluated again to stay
  // active after the next one.
  EXPECT_EQ(sd().zfEvaluated[1], 0);
}

// Points z at row 0 and pre_z at row 1 of the member arrays, so the tests set current and previous
// values directly. The sets only borrow these arrays, and texts saved as pre values come from the
// persistent pool, so the base class cleanup is enough.
class PreValueTest : public nuvtest::SystemDataFixture {
 protected:
  void SetUp() override {
    SystemDataFixture::SetUp();
    sd_->size.nrz = 1;
    sd_->size.niz = 2;
    sd_->size.nsz = 1;
    for (NUV_ValueSet* set : {&sd_->z, &sd_->pre_z}) {
      set->reals = reals_[set == &sd_->z ? 0 : 1];
      set->ints = ints_[set == &sd_->z ? 0 : 1];
      set->strings = strings_[set == &sd_->z ? 0 : 1];
      set->capacities = capacities_[set == &sd_->z ? 0 : 1];
    }
  }
  double reals_[2][3] = {};
  int32_t ints_[2][2] = {};
  char* strings_[2][1] = {};
  uint64_t capacities_[2][1] = {};
};

TEST_F(PreValueTest, ChangeTestUsesRelativeAndAbsoluteTolerance) {
  reals_[1][0] = 100.0;
  // Around 100 a difference of 0.0005 is within the default tolerances and 0.002 is not, so the
  // limit lies between them.
  const struct {
    double now;
    int32_t changed;
  } cases[] = {{100.0, 0}, {100.0005, 0}, {100.002, 1}};
  for (const auto& c : cases) {
    reals_[0][0] = c.now;
    EXPECT_EQ(NUV_DiscreteValuesChanged(sd_.get(), settings_.absTol, settings_.relTol), c.changed)
        << c.now;
  }
  reals_[0][0] = 100.0;
  // The real value is equal again, so only this integer can cause the change. It is the second
  // one, which shows that the comparison goes past the first.
  ints_[0][1] = 4;
  EXPECT_EQ(NUV_DiscreteValuesChanged(sd_.get(), settings_.absTol, settings_.relTol), 1);
  EXPECT_EQ(NUV_DiscreteValuesChanged(nullptr, 0.0, 0.0), 0);
}

TEST_F(PreValueTest, StringsCompareByTextAndPreValuesLiveInThePersistentPool) {
  char current[] = "gear 2";
  strings_[0][0] = current;
  NUV_SavePreValues(sd_.get());
  ASSERT_NE(strings_[1][0], nullptr);
  EXPECT_NE(strings_[1][0], current);  // a copy, stored elsewhere
  EXPECT_STREQ(strings_[1][0], "gear 2");
  // The recorded capacity is the text length without the terminator, whereas NUV_SetStringValue
  // records 1 for an empty text.
  EXPECT_EQ(capacities_[1][0], 6u);
  EXPECT_EQ(NUV_DiscreteValuesChanged(sd_.get(), 0.0, 0.0), 0);

  // The text is changed in place, behind an unchanged pointer. Only a comparison of the text with
  // a separate copy can notice it.
  current[0] = '\0';  // the discrete string became empty
  EXPECT_EQ(NUV_DiscreteValuesChanged(sd_.get(), 0.0, 0.0), 1);
  NUV_SavePreValues(sd_.get());
  EXPECT_STREQ(strings_[1][0], "");
  EXPECT_EQ(NUV_DiscreteValuesChanged(sd_.get(), 0.0, 0.0), 0);
}

TEST_F(PreValueTest, SetDiscreteValuesAndTraceChanges) {
  ints_[0][0] = 3;
  ints_[1][0] = 1;
  reals_[0][0] = 2.5;
  NUV_TraceDiscreteChanges(sd_.get(), 997, 1e-5, 1e-7);
  // Only values that differ are traced, integers before reals. The second integer and the string
  // are the same in both sets and give no line.
  EXPECT_EQ(nuvtest::RingEntries(md()),
            (std::vector<std::string>{
                "Warning|Event step 997: z_int[0] = 3\tpre(z_int) = 1\n",
                "Warning|Event step 997: z_real[0] = 2.500000000000000\tpre(z_real) = "
                "0.000000000000000\n"}));
  NUV_SetDiscreteValues(sd_.get(), &sd_->pre_z);
  EXPECT_EQ(ints_[0][0], 1);
  EXPECT_EQ(reals_[0][0], 0.0);
}

TEST_F(PreValueTest, TraceLinesHoldTheFullDigitsOfLargeValues) {
  // %.15f of 1e300 alone has 317 characters; both values of a line must survive whole.
  const double big = 1e300;
  // 1e300 has 301 digits before the point; with the point and 15 decimals that makes 317
  // characters. A trace line holds two such numbers, one with a minus sign, so it passes 635
  // characters.
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.15f", big);
  ASSERT_EQ(std::strlen(digits), 317u);
  reals_[0][0] = big;
  reals_[1][0] = -big;
  NUV_TraceDiscreteChanges(sd_.get(), 998, 1e-5, 1e-7);
  const std::string expectedStep =
      std::string("Event step 998: z_real[0] = ") + digits + "\tpre(z_real) = -" + digits + "\n";
  EXPECT_EQ(nuvtest::NewestText(md()), expectedStep);

  NUV_ClearMessages(&md());
  // The zero function and its old sign are both zero, so only the changed real value is expected
  // in the trace.
  const double zf[1] = {0.0};
  const double oldSigns[1] = {0.0};
  NUV_TraceEventIteration(&sd_->z, &sd_->pre_z, zf, oldSigns, &md(), 0, 1, nullptr, 1);
  const std::string expectedIteration =
      std::string("Event Iteration: z_real[0] = ") + digits + "\tpre(z_real) = -" + digits + "\n";
  EXPECT_EQ(nuvtest::RingEntries(md()), (std::vector<std::string>{"Warning|" + expectedIteration}));
}

TEST(ZeroFunctionHelpers, SignArraysAndRealChange) {
  const double values[] = {2.0, -0.5, 0.0};
  double signs[3];
  NUV_SignsOf(values, signs, 3);
  EXPECT_EQ(signs[0], 1.0);
  EXPECT_EQ(signs[1], -1.0);
  EXPECT_EQ(signs[2], 0.0);
  EXPECT_EQ(NUV_SignsDiffer(values, signs, 3), 0);
  // NaN is unequal to every number, so the update must report a change even though the new sign is
  // the 0.0 computed before, and it must replace the NaN.
  signs[2] = NAN;
  EXPECT_EQ(NUV_UpdateSigns(values, signs, 3), 1);
  EXPECT_EQ(signs[2], 0.0);
  EXPECT_EQ(NUV_RealChanged(1.0, 1.0, 0.1, 0.0), 0);
  // The difference of 0.2 exceeds the tolerance of 0.1, while the 0.05 of the next check does not.
  EXPECT_EQ(NUV_RealChanged(1.2, 1.0, 0.1, 0.0), 1);
  EXPECT_EQ(NUV_RealChanged(1.05, 1.0, 0.1, 0.0), 0);
}

}  // namespace
