// A freshly unpacked copy of the packaged CosimStandIn unit, loaded through the test
// master. Each copy is a library of its own for the dynamic loader, so the layer's and
// the model's process-wide state (live instance, message hook, run parameters, the
// model's statics) starts as in a new process.
#pragma once

#include "test_master.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Value references of the stand-in: kind in bits 27 to 29, index below.
constexpr fmi2ValueReference Ref(int kind, unsigned index) {
  return (static_cast<fmi2ValueReference>(kind) << 27) | index;
}
constexpr fmi2ValueReference kInput = Ref(1, 0);
constexpr fmi2ValueReference kOutput = Ref(2, 0);
constexpr fmi2ValueReference kGain = Ref(3, 0);         // real submodel parameter
constexpr fmi2ValueReference kAction = Ref(3, 1);       // integer submodel parameter
constexpr fmi2ValueReference kActionTime = Ref(3, 2);   // real submodel parameter
constexpr fmi2ValueReference kLabel = Ref(3, 3);        // text submodel parameter
constexpr fmi2ValueReference kInitialX = Ref(3, 4);     // variable parameter x0
constexpr fmi2ValueReference kGlobalGain = Ref(5, 0);   // numeric global parameter GAIN
constexpr fmi2ValueReference kGlobalLabel = Ref(5, 0);  // text global parameter LABEL
constexpr fmi2ValueReference kMaxStep = Ref(4, 0);
constexpr fmi2ValueReference kTolerance = Ref(4, 1);
constexpr fmi2ValueReference kFixedStep = Ref(4, 2);
constexpr fmi2ValueReference kFlags = Ref(4, 4);
constexpr fmi2ValueReference kOrder = Ref(4, 6);
constexpr fmi2ValueReference kState = Ref(6, 0);
constexpr fmi2ValueReference kDerivative = Ref(7, 0);
constexpr fmi2ValueReference kVariableX0 = 4;  // internal variable 4, the initial value of x

// Actions of the stand-in (integer parameter 1), taken at t >= the action time.
constexpr int kActionStop = 1;
constexpr int kActionError = 2;
constexpr int kActionStopRequest = 3;
constexpr int kActionFailInitialisation = 4;

struct FreshStandIn {
  // The KOR variable is defined unless a test says otherwise, so that no warning of its
  // own joins the lines a test looks at.
  explicit FreshStandIn(bool defineKor = true) {
    if (defineKor)
      setenv("KOR", "/tmp", 1);
    else
      unsetenv("KOR");
  }
  // The copy is unloaded with the test, so that a program of many tests does not fill the
  // loader's static thread-local storage with copies no test uses any more.
  ~FreshStandIn() {
    unsetenv("COSIM_STANDIN_FAULT");
    master.Unload();
  }

  testmaster::ExtractedFmu fmu{testmaster::TestUnitArchivePath("CosimStandIn")};
  testmaster::TestMaster master{fmu.LibraryPath("CosimStandIn")};

  const testmaster::Fmi2Functions& fmi() const { return master.fmi(); }

  fmi2Component Instantiate(const std::string& name = "lag", bool loggingOn = true) {
    return master.Instantiate(name, "", fmu.ResourcesUri(), loggingOn);
  }

  // Instantiated and initialised at time 0, ready for its first step.
  fmi2Component Ready(const std::string& name = "lag", bool loggingOn = true) {
    fmi2Component c = Instantiate(name, loggingOn);
    EXPECT_NE(c, nullptr) << master.LogText();
    if (c) {
      EXPECT_EQ(master.Initialize(c), fmi2OK) << master.LogText();
    }
    return c;
  }

  // The first record whose message is exactly text, or null.
  const testmaster::LogRecord* Find(const std::string& text) const {
    for (const testmaster::LogRecord& r : master.log())
      if (r.message == text) return &r;
    return nullptr;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const testmaster::LogRecord& r : master.log())
      if (r.message == text) ++n;
    return n;
  }
  std::string LastMessage() const {
    return master.log().empty() ? std::string() : master.log().back().message;
  }
  const testmaster::LogRecord* Last() const {
    return master.log().empty() ? nullptr : &master.log().back();
  }
};

// The line the model prints at the end of every run (terminate sequence).
inline const char* kEndOfRun = "FOLAG0 instance 1: end of run.\n";
