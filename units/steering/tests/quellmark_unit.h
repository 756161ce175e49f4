// The packaged Quellmark unit, freshly unpacked and driven through its exports by the test
// master, with the value references the tests read.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fresh_unit.h"
#include "nuv_cosim_slave.h"

namespace quellmark {

constexpr fmi2ValueReference kSteerAngle = NUV_ValueReference(NUV_VR_INPUT, 0);
constexpr fmi2ValueReference kRackForce = NUV_ValueReference(NUV_VR_INPUT, 1);
constexpr fmi2ValueReference kSteerTorque = NUV_ValueReference(NUV_VR_OUTPUT, 0);
constexpr fmi2ValueReference kRackPosition = NUV_ValueReference(NUV_VR_OUTPUT, 1);
constexpr fmi2ValueReference State(uint32_t i) { return NUV_ValueReference(NUV_VR_STATE, i); }
constexpr fmi2ValueReference Local(uint32_t i) { return NUV_ValueReference(NUV_VR_LOCAL, i); }
constexpr fmi2ValueReference Discrete(uint32_t i) {
  return NUV_ValueReference(NUV_VR_DISCRETE_STATE, i);
}

struct Unit : testmaster::FreshUnit {
  Unit() : FreshUnit("Quellmark") {}

  fmi2Component Instantiate(const std::string& name = "quellmark", bool loggingOn = true) {
    fmi2Component c = FreshUnit::Instantiate(name, loggingOn);
    EXPECT_NE(c, nullptr) << master.LogText();
    return c;
  }

  // Set up from 0 without a stop time (with the tolerance, when one is given) and initialised
  // with the given inputs.
  fmi2Component Ready(double angle = 0.0, double force = 0.0, double tolerance = 0.0,
                      const std::string& name = "quellmark") {
    fmi2Component c = Instantiate(name);
    EXPECT_EQ(master.SetupExperiment(c, 0.0, false, 0.0, tolerance > 0.0, tolerance), fmi2OK);
    EXPECT_EQ(master.EnterInitialization(c), fmi2OK) << master.LogText();
    EXPECT_EQ(master.SetReals(c, {kSteerAngle, kRackForce}, {angle, force}), fmi2OK);
    EXPECT_EQ(master.ExitInitialization(c), fmi2OK) << master.LogText();
    return c;
  }

  // Steps of h from t, with the two outputs after each.
  std::vector<double> Run(fmi2Component c, double t, double h, int steps) {
    std::vector<double> outputs;
    for (int k = 0; k < steps; ++k) {
      EXPECT_EQ(master.DoStep(c, t + k * h, h), fmi2OK) << "t = " << t + k * h << "\n"
                                                        << master.LogText();
      outputs.push_back(master.Real(c, kSteerTorque));
      outputs.push_back(master.Real(c, kRackPosition));
    }
    return outputs;
  }

  // One step of h from t with the steering angle on a ramp of the given rate towards target,
  // held there once reached; the master hands the unit the ramp's slope for the step.
  fmi2Status RampStep(fmi2Component c, double t, double h, double target, double rate) {
    const bool ramp = std::fabs(rate * t) < std::fabs(target);
    const fmi2ValueReference vr[] = {kSteerAngle};
    const fmi2Integer order[] = {1};
    const fmi2Real slope[] = {ramp ? rate : 0.0};
    EXPECT_EQ(master.SetReal(c, kSteerAngle, ramp ? rate * t : target), fmi2OK);
    EXPECT_EQ(fmi().fmi2SetRealInputDerivatives(c, vr, 1, order, slope), fmi2OK);
    return master.DoStep(c, t, h);
  }

  int Integer(fmi2Component c, fmi2ValueReference vr) {
    int value = 0;
    EXPECT_EQ(master.GetInteger(c, vr, &value), fmi2OK) << vr;
    return value;
  }

  bool LoggedExactly(const std::string& message, fmi2Status status,
                     const std::string& category) const {
    for (const auto& r : master.log())
      if (r.message == message && r.status == status && r.category == category) return true;
    return false;
  }
};

inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

}  // namespace quellmark
