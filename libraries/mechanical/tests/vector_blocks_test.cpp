/*
 * Exercises the vector blocks through their pointer-argument entry points: merging ports,
 * splitting them again, and choosing output values from a table by gear. Inputs are coded so that
 * a misplaced element reveals where it came from. Init calls are checked for the item count they
 * leave in the integer store and for the exact text of their refusals. The gear tests set the
 * evaluation mode and pass a matching flag, because the two reach the block by separate ways.
 */
#include "vector_blocks.h"

#include <cmath>
#include <limits>

#include "signal_test_support.h"

namespace {

using VectorBlockTest = SignalTest;

// Input value encoding port, variable and element: 100 p + 10 v + j (all from 0).
std::vector<double> Encoded(int np, int nv, int d) {
  // The element index runs fastest and the port slowest, so item (p, q, j) sits at (p * nv + q) *
  // d + j, the position from which dynmux2_ reads. With all three sizes 2 the values are 0, 1, 10,
  // 11, 100, 101, 110, 111.
  std::vector<double> v;
  for (int p = 0; p < np; ++p)
    for (int q = 0; q < nv; ++q)
      for (int j = 0; j < d; ++j) v.push_back(100 * p + 10 * q + j);
  return v;
}

TEST_F(VectorBlockTest, MultiplexerConcatenatesOrInterleavesPorts) {
  const int instance = 1;
  {
    // 2 ports of 3 variables, method 2: port 1 var 1, port 2 var 1, port 1 var 2, ...
    const int np = 2, nv = 3, d = 1, e = 1, ip[] = {2};
    int is[1] = {};
    ASSERT_EQ(Run([&] { dynmux2in_(&instance, &np, &nv, &d, &e, ip, is); }), std::nullopt);
    // 2 ports * 3 variables * 1 element. Concatenation later copies this many items, so init has
    // to run before evaluation.
    EXPECT_EQ(is[0], 6);
    std::vector<double> in = Encoded(np, nv, d), out(6, -1);
    dynmux2_(&instance, &np, &nv, &d, &e, out.data(), in.data(), ip, is);
    EXPECT_EQ(out, (std::vector<double>{0, 100, 10, 110, 20, 120}));
  }
  {
    // Elements of a vector variable stay together per port in method 2.
    const int np = 2, nv = 2, d = 2, e = 4, ip[] = {2};
    int is[1] = {};
    ASSERT_EQ(Run([&] { dynmux2in_(&instance, &np, &nv, &d, &e, ip, is); }), std::nullopt);
    std::vector<double> in = Encoded(np, nv, d), out(8, -1);
    dynmux2_(&instance, &np, &nv, &d, &e, out.data(), in.data(), ip, is);
    // The port changes fastest: element 0 of variable 0 from both ports (0, 100), then element 1
    // from both (1, 101), then variable 1 in the same way.
    EXPECT_EQ(out, (std::vector<double>{0, 100, 1, 101, 10, 110, 11, 111}));
    const int concat[] = {1};
    // Reusing the store from the method 2 init works because it holds only the item count, 8,
    // which is the same for both methods.
    dynmux2_(&instance, &np, &nv, &d, &e, out.data(), in.data(), concat, is);
    EXPECT_EQ(out, in);
  }
}

TEST_F(VectorBlockTest, DemultiplexerFillsPortsFromTheLast) {
  const int instance = 1;
  {
    const int np = 5, nv = 1, d = 1, e = 1, ip[] = {1};
    int is[1] = {};
    ASSERT_EQ(Run([&] { dyndmux2in_(&instance, &np, &nv, &d, &e, ip, is); }), std::nullopt);
    EXPECT_EQ(is[0], 5);
    const double in[] = {0, 1, 2, 3, 4};
    double out[5] = {};
    dyndmux2_(&instance, &np, &nv, &d, &e, out, in, ip, is);
    // With one item per port the reversal is plain: the first input item goes to the last port.
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{4, 3, 2, 1, 0}));
  }
  {
    // Method 2 reverses the interleaving of the multiplexer (ports in reverse order).
    const int np = 3, nv = 2, d = 1, e = 1, ip[] = {2};
    int is[1] = {};
    dyndmux2in_(&instance, &np, &nv, &d, &e, ip, is);
    std::vector<double> ports = Encoded(np, nv, d), merged(6), out(6);
    // The store filled by the demultiplexer init can be passed here because method 2 of dynmux2_
    // does not read it.
    dynmux2_(&instance, &np, &nv, &d, &e, merged.data(), ports.data(), ip, is);
    dyndmux2_(&instance, &np, &nv, &d, &e, out.data(), merged.data(), ip, is);
    // Ports come back whole but in reverse order. The merged vector is 0, 100, 200, 10, 110, 210,
    // and out is 200, 210, 100, 110, 0, 10.
    for (int p = 0; p < np; ++p)
      for (int v = 0; v < nv; ++v) EXPECT_EQ(out[(np - 1 - p) * nv + v], ports[p * nv + v]);
  }
}

TEST_F(VectorBlockTest, InconsistentItemCountsReportTheDimensions) {
  const int instance = 2;
  // Where the counts disagree, the m in the message is the rounded quotient: 6 items over
  // dimension 4 give 1.5, rounded to 2, hence 6 against 8. Dimension 0 gives one variable with no
  // items, hence 2 against 0. The two cases with a bad method have matching counts, so only the
  // method message is expected.
  const struct {
    bool mux;
    int np, nv, d, e, method;
    std::string messages;
  } cases[] = {
      {true, 2, 3, 1, 4, 1,
       "\n\nInconsistent number of input and output items (6 against 8):\n\n  2 input ports"
       "\n  3 input variables per port\n  2 output variables of dimension 4\n"},
      {true, 1, 3, 2, 4, 1,
       "\n\nInconsistent number of input and output items (6 against 8):\n\n  1 input ports"
       "\n  3 input variables per port of dimension 2\n  2 output variables of dimension 4\n"},
      {true, 2, 1, 1, 1, 3, "\nmerge vector method must be in range [1..2].\n"},
      {true, 2, 1, 1, 0, 1,
       "\n\nInconsistent number of input and output items (2 against 0):\n\n  2 input ports"
       "\n  1 input variables per port\n  1 output variables\n"},
      {false, 2, 3, 1, 4, 1,
       "\n\nInconsistent number of input and output items (8 against 6):\n\n  2 input variables"
       " of dimension 4\n  2 output ports\n  3 output variables per port\n"},
      {false, 3, 1, 1, 1, 0, "\nmerge vector method must be in range [1..2].\n"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    const int ip[] = {c.method};
    int is[1] = {};
    auto code = Run([&] {
      if (c.mux)
        dynmux2in_(&instance, &c.np, &c.nv, &c.d, &c.e, ip, is);
      else
        dyndmux2in_(&instance, &c.np, &c.nv, &c.d, &c.e, ip, is);
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(capture.Err(), c.messages + FatalClosing(c.mux ? "DYNMUX2" : "DYNDMUX2", instance));
  }
}

// A table of four gears by three outputs, together with the buffers one block instance needs. For
// gear 3 the outputs are 0, -2 and 10: rp masked by the third row.
struct TruthTable {
  static constexpr int no = 3, ng = 4;
  double rp[no] = {1.5, -2, 10};
  int ip[no * ng] = {1, 0, 0,   // gear 1
                     0, 1, 0,   // gear 2
                     0, 1, 1,   // gear 3
                     1, 1, 1};  // gear 4
  // The gear stored at the last evaluation with flag 0; later evaluations are compared with it.
  int is[1] = {0};
  double out[no] = {-1, -1, -1};
  // The flag is handed straight to the block, while the mode comes from SetMode, so a caller has
  // to keep the two in step.
  void Eval(double gear, int flag) {
    const int instance = 1;
    dyntrtt_(&instance, &no, &ng, out, &gear, rp, ip, is, &flag);
  }
};

TEST_F(VectorBlockTest, TruthTableSelectsTheRowOfTheRoundedGear) {
  const struct {
    double gear;
    int row;  // 0: all outputs 0
  } cases[] = {{2.4, 2}, {2.5, 3}, {0, 0}, {0.49, 0}, {-0.4, 0}, {1, 1}, {4.4, 4}, {3.6, 4}};
  // Rounding goes to the nearest gear, with 2.5 going up to 3. Both 0.49 and -0.4 round to 0,
  // which selects no row and gives zeros.
  for (const auto& c : cases) {
    TruthTable t;
    t.Eval(c.gear, 1);
    for (int i = 0; i < TruthTable::no; ++i) {
      const double expected = c.row == 0 ? 0.0 : t.rp[i] * t.ip[(c.row - 1) * TruthTable::no + i];
      EXPECT_EQ(t.out[i], expected) << c.gear << " output " << i;
    }
  }
}

TEST_F(VectorBlockTest, TruthTableStoresTheGearOnlyAtAcceptedPoints) {
  TruthTable t;
  SetMode(0);
  t.Eval(2, 0);
  EXPECT_EQ(t.is[0], 2);
  SetMode(2);
  // Gear 3 differs from the stored 2 while a discontinuity is being located: the flag becomes 3,
  // but the store must keep 2 so that later trial points are compared with the accepted gear.
  t.Eval(3, 2);
  EXPECT_EQ(t.is[0], 2);
  EXPECT_EQ(Flag(), 3);
  // Gear 2 would give 0 here, so 10 proves that row 3 was used.
  EXPECT_EQ(t.out[2], 10);  // the outputs follow the current gear
  SetMode(2);
  // 2.2 rounds to the stored gear 2, so no change is reported and the flag stays 2.
  t.Eval(2.2, 2);
  EXPECT_EQ(Flag(), 2);
  SetMode(0);
  t.Eval(3, 0);
  EXPECT_EQ(t.is[0], 3);
}

TEST_F(VectorBlockTest, TruthTableStopsOnGearsOutsideTheTable) {
  const std::string negative = "Input gear ratio is negative. It should be >=0.\n";
  const std::string higher = "Input gear ratio is higher than number of gear ratio.\n";
  // The limits apply after rounding. 4.5 becomes 5 and is refused although 4.4 passes as gear 4,
  // and -0.6 becomes -1 although -0.4 passes as 0. The huge, infinite and NaN inputs cover values
  // that have no int equivalent.
  const struct {
    double gear;
    std::string reason;
  } cases[] = {
      {5, higher},
      {4.5, higher},
      {1e300, higher},
      {std::numeric_limits<double>::infinity(), higher},
      {-0.6, negative},
      {-1e300, negative},
      {-std::numeric_limits<double>::infinity(), negative},
      {std::numeric_limits<double>::quiet_NaN(), negative},
  };
  for (const auto& c : cases) {
    capture.Clear();
    TruthTable t;
    EXPECT_EQ(Run([&] { t.Eval(c.gear, 0); }), 1) << c.gear;
    EXPECT_EQ(capture.Err(),
              "\nFatal error in DYNTRTT instance 1.\n" + c.reason + "Terminating the program.\n")
        << c.gear;
  }
}

TEST_F(VectorBlockTest, TruthTableInitNamesEveryBadEntry) {
  const int instance = 1, no = 2, ng = 2;
  // Entries 2 and 4, counted from 1, are outside 0 and 1. Both must be named before the stop, so
  // the check may not end at the first one.
  const int ip[] = {0, 2, 1, -1};
  int is[1] = {};
  EXPECT_EQ(Run([&] { dyntrttin_(&instance, &no, &ng, nullptr, ip, is); }), 1);
  EXPECT_EQ(capture.Err(),
            "\ntruth table index value 2 must be in range [0..1].\n"
            "\ntruth table index value 4 must be in range [0..1].\n" +
                FatalClosing("DYNTRTT"));
  capture.Clear();
  const int good[] = {0, 1, 1, 0};
  EXPECT_EQ(Run([&] { dyntrttin_(&instance, &no, &ng, nullptr, good, is); }), std::nullopt);
  EXPECT_EQ(capture.Err(), "");
}

}  // namespace
