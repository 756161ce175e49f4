// The rack under a small force that changes sign at every communication step, as the tyres
// give it when the vehicle runs straight on, from rest with the wheel held at 0: the rack
// rattles in the gear's backlash, the flanks lose their load while the tooth friction is
// stuck, and the unit goes on at every step, its outputs finite and inside the envelope of the
// same steps under the force held either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "quellmark_unit.h"

namespace quellmark {
namespace {

// Step sizes and amplitudes of the force: +A on the first step, -A on the next, and so on.
struct Case {
  double step, amplitude;
};
constexpr Case kCases[] = {{0.01, 0.1}, {0.01, 1.0}, {0.01, 10.0}, {0.01, 100.0},
                           {0.05, 0.1}, {0.05, 1.0}, {0.05, 10.0}, {0.05, 100.0},
                           {0.1, 0.1},  {0.1, 1.0},  {0.1, 10.0},  {0.1, 100.0}};

// The envelope of the held runs: the largest of the table's forces, 100 N, held at either
// sign. An alternating force meets the flank after a run across the backlash, which the held
// one does once: 5 % beyond the envelope allows for that rattle.
constexpr double kHeldForce = 100.0;
constexpr double kHeldSeconds = 2.0;
constexpr double kRattleMargin = 0.05;

struct Bounds {
  double torque[2] = {HUGE_VAL, -HUGE_VAL}, position[2] = {HUGE_VAL, -HUGE_VAL};
  void Add(double t, double x) {
    torque[0] = std::min(torque[0], t);
    torque[1] = std::max(torque[1], t);
    position[0] = std::min(position[0], x);
    position[1] = std::max(position[1], x);
  }
};

// Steps of h from rest under the force of step n; every step must answer fmi2OK with finite
// outputs, and the run stops at the first that does not.
template <typename Force>
Bounds Run(double h, double seconds, Force force) {
  Unit unit;
  fmi2Component c = unit.Ready(0.0, force(0));
  Bounds b;
  const long steps = std::lround(seconds / h);
  for (long n = 0; n < steps; ++n) {
    const double t = static_cast<double>(n) * h;
    EXPECT_EQ(unit.master.SetReals(c, {kRackForce}, {force(n)}), fmi2OK);
    const fmi2Status status = unit.master.DoStep(c, t, h);
    const double torque = unit.master.Real(c, kSteerTorque);
    const double position = unit.master.Real(c, kRackPosition);
    EXPECT_EQ(status, fmi2OK) << "step from t = " << t << "\n" << unit.master.LogText();
    EXPECT_TRUE(std::isfinite(torque) && std::isfinite(position)) << "t = " << t + h;
    if (status != fmi2OK || !std::isfinite(torque) || !std::isfinite(position)) break;
    b.Add(torque, position);
  }
  return b;
}

const Bounds& HeldEnvelope(double h) {
  static std::map<double, Bounds> envelopes;
  auto [at, fresh] = envelopes.try_emplace(h);
  if (fresh) {
    const Bounds pushed = Run(h, kHeldSeconds, [](long) { return kHeldForce; });
    const Bounds pulled = Run(h, kHeldSeconds, [](long) { return -kHeldForce; });
    Bounds& e = at->second;
    for (const Bounds* b : {&pushed, &pulled}) {
      e.Add(b->torque[0], b->position[0]);
      e.Add(b->torque[1], b->position[1]);
    }
  }
  return at->second;
}

void ExpectWithin(const double got[2], const double held[2], const char* what) {
  const double reach = kRattleMargin * std::max(std::fabs(held[0]), std::fabs(held[1]));
  EXPECT_GE(got[0], held[0] - reach) << what << ", held from " << held[0];
  EXPECT_LE(got[1], held[1] + reach) << what << ", held to " << held[1];
}

void RunAlternating(const Case& c, double seconds) {
  SCOPED_TRACE("step " + std::to_string(c.step) + " s, force +-" + std::to_string(c.amplitude) +
               " N");
  const Bounds& held = HeldEnvelope(c.step);
  const Bounds got =
      Run(c.step, seconds, [&](long n) { return n % 2 == 0 ? c.amplitude : -c.amplitude; });
  ExpectWithin(got.torque, held.torque, "steering torque");
  ExpectWithin(got.position, held.position, "rack position");
}

TEST(QuellmarkAlternatingRackForce, EveryCaseRunsItsFirstSeconds) {
  for (const Case& c : kCases) RunAlternating(c, 2.0);
}

// The whole 70 s of every case: a few minutes.
TEST(QuellmarkAlternatingRackForceWide, DISABLED_EveryCaseRunsSeventySeconds) {
  for (const Case& c : kCases) RunAlternating(c, 70.0);
}

}  // namespace
}  // namespace quellmark
