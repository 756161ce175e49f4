// Numeric, trace and visualization helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime_test_support.h"

namespace {

using nuvtest::LoggedCalls;

TEST(NumericHelpers, MinMaxSignAndPowers) {
  // A comparison with NaN is false, and in both orders the second argument comes back. The result
  // therefore depends on the order: (NaN, 1) gives 1 and (1, NaN) gives NaN.
  EXPECT_EQ(NUV_MaxReal(NAN, 1.0), 1.0);
  EXPECT_TRUE(std::isnan(NUV_MaxReal(1.0, NAN)));
  EXPECT_EQ(NUV_MinReal(2.0, -1.0), -1.0);
  EXPECT_EQ(NUV_MaxInt(-3, 2), 2);
  EXPECT_EQ(NUV_MinInt(-3, 2), -3);
  EXPECT_EQ(NUV_SignReal(-0.1), -1.0);
  EXPECT_EQ(NUV_SignReal(NAN), 0.0);
  // A negative exponent gives the reciprocal, 1/8 here, and exponent 0 gives 1 even for a NaN
  // base.
  EXPECT_EQ(NUV_IntPower(2.0, -3), 0.125);
  EXPECT_EQ(NUV_IntPower(NAN, 0), 1.0);
  EXPECT_EQ(NUV_IntPower(-1.5, 3), -3.375);
  EXPECT_EQ(NUV_Power(9.0, 0.5), 3.0);
  const double a[] = {1, 2, 3}, b[] = {4, 5, 6};
  EXPECT_EQ(NUV_DotProduct(a, b, 3), 32.0);
  EXPECT_EQ(NUV_IsFinite(1e308), 1);
  EXPECT_EQ(NUV_IsFinite(INFINITY), 0);
  EXPECT_EQ(NUV_IsFinite(NAN), 0);
}

TEST(NumericHelpers, CopiesThroughReferences) {
  double x = 1, y = 2, z = 3;
  double* refs[] = {&x, &y, &z};
  double values[3] = {};
  // The end index is exclusive and positions are kept: elements 1 and 2 are copied to slots 1 and
  // 2, so slot 0 keeps its 0.
  NUV_GatherRange(refs, values, 1, 3);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_EQ(values[2], 3.0);
  const double fresh[] = {7, 8, 9};
  // Only x is written. That y is still 2, not 8, shows in q after the next copy.
  NUV_ScatterRange(fresh, refs, 0, 1);
  EXPECT_EQ(x, 7.0);
  double p = 0, q = 0;
  double* dst[] = {&p, &q};
  NUV_CopyRefsRange(refs, dst, 0, 2);
  EXPECT_EQ(q, 2.0);
  NUV_SwapReals(&x, &y);
  EXPECT_EQ(x, 2.0);
}

// Names match exactly: "box" is 101, but "box " with a blank is unknown. An unknown name gives 200
// plus its leading integer, 0 if there is none: "17" gives 217, "-4x" gives 196.
TEST(VisualizationHelpers, ShapeCodesAndPackedMaterial) {
  const struct {
    const char* name;
    double code;
  } shapes[] = {{"box", 101},  {"pipecylinder", 110}, {"tire", 112}, {"tyre", 112},
                {"box ", 200}, {"17", 217},           {"-4x", 196},  {"", 200}};
  for (const auto& s : shapes) EXPECT_EQ(NUV_ShapeType(s.name), s.code) << s.name;
  // Decimal digits pack the four values: 99, 49, 00 and 6 make 9949006. The fraction is dropped
  // (0.5 of 99 is 49), and values outside 0 to 1 are clamped, as the next two calls show.
  EXPECT_EQ(NUV_PackMaterial(1.0, 0.5, 0.0, 0.7), 9949006.0);
  EXPECT_EQ(NUV_PackMaterial(2.0, 0.0, 0.0, 0.0), 9900000.0);
  EXPECT_EQ(NUV_PackMaterial(-1.0, 0.0, 0.0, 5.0), 9.0);
}

TEST(ModeHelpers, LatchAndInitialFlag) {
  auto md = std::make_unique<NUV_MessageData>();
  md->initialization = 1;
  EXPECT_EQ(NUV_GetInitialFlag(md.get()), 1);
  EXPECT_EQ(NUV_LatchModeFlag(md.get()), 0);
  EXPECT_EQ(md->terminateRequested, 0);
  // The step flag alone makes the latch return 1, and the same call then requests termination.
  md->stepFlag = 1;
  EXPECT_EQ(NUV_LatchModeFlag(md.get()), 1);
  EXPECT_EQ(md->terminateRequested, 1);
  NUV_SetStartTime(2.5);
  EXPECT_EQ(NUV_GetStartTime(), 2.5);
  EXPECT_EQ(NUV_ConstantTrue(), 1);
}

class TraceTest : public nuvtest::SystemDataFixture {
 protected:
  void SetUp() override {
    SystemDataFixture::SetUp();
    md().outputPass = 1;
    md().assertActive = 1;
    md().assertReport = 1;
  }
  // A trace line arrives in the category of the logged call, not in its text. Without a call the
  // result is empty, as back() needs an element.
  std::string Line() {
    return LoggedCalls().empty() ? std::string() : LoggedCalls().back().category;
  }
};

TEST_F(TraceTest, PlainModeAppendsTheTextsWithBlanks) {
  // The 2 counts the strings after the mode, and the mode 0 selects plain joining.
  NUV_Trace(1, &md(), "model", "1.5", "x", 2, 0, "a", "b");
  EXPECT_EQ(Line(), "model 1.5s: x a b");
  NUV_Trace(0, &md(), "model", "1.5", "x", 1, 0, "a");
  EXPECT_EQ(LoggedCalls().size(), 1u);  // disabled
}

TEST_F(TraceTest, FormatModeSelectsArgumentsByDigit) {
  const struct {
    const char* format;
    const char* line;
  } cases[] = {
      {"a%2b", "P 0s: ayb"},     {"%1=%2", "P 0s: x=y"},
      {"100%%1", "P 0s: 100%x"},  // "%%" writes a percent and keeps the placeholder open
      {"[%12]", "P 0s: [y]"},     // the later digit wins
      {"end%1", "P 0s: endx"},    // open at the end on a digit
      {"none", "P 0s: nonexy"},   // no placeholder: the arguments follow
  };
  for (const auto& c : cases) {
    // In format mode the count includes the format itself: 3 stands for the format, "x" and "y".
    NUV_Trace(1, &md(), "P", "0", "", 3, 1, c.format, "x", "y");
    EXPECT_EQ(Line(), c.line) << c.format;
  }
}

TEST_F(TraceTest, InvalidArgumentNumberFiresTheAssertion) {
  const int32_t r = NUV_Guarded(&md(), NUV_GUARD_TRAP, [&] {
    // With a count of 2 there is only argument 1, so %5 is out of range. The assertion raises,
    // which is why the call needs a guard.
    NUV_Trace(1, &md(), "P", "0", "", 2, 1, "%5", "x");
    return int32_t{0};
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(nuvtest::RingEntries(md()).front(),
            "Error|Time: 0 s: In  assert failed: Trace: Argument number not valid!  assert()");
}

}  // namespace
