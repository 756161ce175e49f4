// The test-only unit of the stand-in model, driven through its real exports by the test master.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin_model.h"
#include "test_master.h"

namespace standin {

constexpr const char* kResources = "file:///tmp/standin/resources";

class UnitTest : public ::testing::Test {
 protected:
  testmaster::TestMaster master{STANDIN_UNIT_PATH};
  const testmaster::Fmi2Functions& fmi() const { return master.fmi(); }

  fmi2Component Instantiate(bool logging = false) {
    fmi2Component c = master.Instantiate("standin", kGuid, kResources, logging);
    EXPECT_NE(c, nullptr) << master.LogText();
    return c;
  }

  // Instantiated, set up from 0 without stop time (with the tolerance, when one is given),
  // initialised with the given inputs.
  fmi2Component Ready(double angle = 0.0, double force = 0.0, bool logging = false,
                      double tolerance = 0.0) {
    fmi2Component c = Instantiate(logging);
    EXPECT_EQ(master.SetupExperiment(c, 0.0, false, 0.0, tolerance > 0.0, tolerance), fmi2OK);
    EXPECT_EQ(master.EnterInitialization(c), fmi2OK);
    EXPECT_EQ(master.SetReals(c, {kAngle, kForce}, {angle, force}), fmi2OK);
    EXPECT_EQ(master.ExitInitialization(c), fmi2OK) << master.LogText();
    return c;
  }

  // Steps of h from t and the two outputs after each.
  std::vector<double> Run(fmi2Component c, double t, double h, int steps) {
    std::vector<double> outputs;
    for (int k = 0; k < steps; ++k) {
      EXPECT_EQ(master.DoStep(c, t + k * h, h), fmi2OK) << master.LogText();
      outputs.push_back(master.Real(c, kTorque));
      outputs.push_back(master.Real(c, kPosition));
    }
    return outputs;
  }

  // The message of the last log record.
  std::string LastMessage() const {
    return master.log().empty() ? std::string() : master.log().back().message;
  }

  bool LoggedExactly(const std::string& message, fmi2Status status,
                     const std::string& category) const {
    for (const auto& r : master.log())
      if (r.message == message && r.status == status && r.category == category) return true;
    return false;
  }
};

}  // namespace standin
