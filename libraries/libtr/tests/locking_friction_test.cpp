#include "locking_friction.h"

#include "mechanical_test_support.h"

namespace {

using LockingFrictionTest = MechanicalTest;

using Rule = void (*)(double*, double*, double*, double*, const double*, const double*,
                      const double*, const double*, const double*, const double*, const double*,
                      const int*);

struct Contact {
  Rule rule;
  double s = 0, aL = 0, vL = -1, t = 0;
  double tmax = 10, c = 2, j = 0.5, vth = 0.5, vs = 1;
  int lock = 1;
  double Eval(double v, double e) {
    rule(&s, &aL, &vL, &t, &v, &e, &tmax, &c, &j, &vth, &vs, &lock);
    return t;
  }
};

TEST_F(LockingFrictionTest, SynchronizerRulesOpenSlipAndLock) {
  Contact k{trsyncfriction_};
  EXPECT_EQ(k.Eval(0.49, 1), 0);  // engaged but already slow: stays open
  EXPECT_EQ(k.s, 0);
  EXPECT_NEAR(k.Eval(-0.5, 1), 10 * std::tanh(-1.0), 1e-15);  // |v| = vth: slipping
  EXPECT_EQ(k.s, 1);
  EXPECT_EQ(k.vL, 0);
  // Slow while engaged: locks, and the locked torque starts at the slipping amplitude.
  EXPECT_NEAR(k.Eval(0.3, 1), 10, 1e-12);
  EXPECT_EQ(k.s, 2);
  EXPECT_NEAR(k.aL, 18.8, 1e-12);
  EXPECT_EQ(k.vL, 0.3);
  EXPECT_NEAR(k.Eval(0.1, 1), 0.5 * 18.8 + 2 * 0.1, 1e-12);  // the locked spring-damper law
  EXPECT_EQ(k.Eval(0.1, 0), 0);
  EXPECT_EQ(k.s, 0);
  EXPECT_EQ(k.aL, 0);
  // Slipping opens at once when released, whatever the speed.
  k.Eval(5, 1);
  EXPECT_EQ(k.Eval(0.1, 0), 0);
  EXPECT_EQ(k.s, 0);
}

TEST_F(LockingFrictionTest, SecondVariantOpensSlippingOnlyWhileFast) {
  Contact k{trfrictionlock2_};
  k.Eval(5, 1);
  EXPECT_NEAR(k.Eval(0.1, 0), 10 * std::tanh(0.2), 1e-15);  // slow: stays slipping
  EXPECT_EQ(k.s, 1);
  EXPECT_EQ(k.Eval(3, 0), 0);
  EXPECT_EQ(k.s, 0);
  // Locked, it opens only for a negative engagement.
  k.Eval(5, 1);
  k.Eval(0.1, 1);
  ASSERT_EQ(k.s, 2);
  k.Eval(0.1, 0);
  EXPECT_EQ(k.s, 2);
  k.Eval(0.1, -1);
  EXPECT_EQ(k.s, 0);
}

TEST_F(LockingFrictionTest, WithoutTheLockOptionTheLockedStateSlips) {
  Contact k{trsyncfriction_};
  k.lock = 2;
  k.Eval(5, 1);
  EXPECT_NEAR(k.Eval(0.2, 1), 10 * std::tanh(0.4), 1e-15);
  EXPECT_EQ(k.s, 2);
  EXPECT_EQ(k.aL, 0);
  EXPECT_EQ(k.vL, -1);  // not written
}

TEST_F(LockingFrictionTest, WhileLocatingTheStateAndTorqueLawAreKept) {
  for (Rule rule : {trsyncfriction_, trfrictionlock2_}) {
    Contact k{rule};
    k.Eval(5, 1);
    SetMode(2);
    EXPECT_NEAR(k.Eval(0.2, 1), 10 * std::tanh(0.4), 1e-15);  // crossing vth: still slipping
    EXPECT_EQ(k.s, 1);
    EXPECT_EQ(Flag(), 3);
    SetMode(2);
    k.Eval(0.8, 1);
    EXPECT_EQ(Flag(), 2);
    SetMode(0);
  }
}

TEST_F(LockingFrictionTest, SwitchVariantEngagesAboveOneHalf) {
  double s = 0, aL = 0, vL = -1, t = 0;
  const double tmax = 10, c = 2, j = 0.5, vth = 0.5, vs = 1;
  auto eval = [&](double v, double e) {
    trfrictionlock_(&s, &aL, &vL, &t, &v, &e, &tmax, &c, &j, &vth, &vs);
    return t;
  };
  EXPECT_EQ(eval(2, 0.5), 0);
  EXPECT_EQ(s, 0);
  EXPECT_NEAR(eval(2, 0.6), 10 * std::tanh(4.0), 1e-15);
  EXPECT_EQ(s, 1);
  // Slow: locked at the slipping amplitude, and it stays locked whatever the speed.
  EXPECT_NEAR(eval(-0.3, 1), -10, 1e-12);
  EXPECT_EQ(s, 2);
  EXPECT_NEAR(aL, (-10 + 0.6) / 0.5, 1e-12);
  EXPECT_NEAR(eval(4, 1), 0.5 * aL + 8, 1e-12);
  EXPECT_EQ(vL, 4);
  EXPECT_EQ(s, 2);
  SetMode(2);
  eval(4, 0);
  EXPECT_EQ(Flag(), 3);
  SetMode(0);
  EXPECT_EQ(eval(4, 0), 0);
  // From open straight to locked when engaged while slow.
  EXPECT_NEAR(eval(0.1, 1), 10, 1e-12);
  EXPECT_EQ(s, 2);
}

}  // namespace
