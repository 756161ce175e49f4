// Fixture of the signal-block tests: a current system with a dynamic run type, recorded
// messages, a scratch directory for table files, and helpers for fatal stops and the
// discontinuity mode of an evaluation.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data_test_support.h"
#include "korcore.h"

class SignalTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    KorGuard([] { SetRunType(8); });
    SetMode(0);
    capture.Clear();
  }
  // Mode and flag of the running evaluation (0 accepted point, 1 output, 2 locating).
  static void SetMode(int mode) { SetDisconModeAndFlag(&mode); }
  static int Flag() { return GetDisconFlag(); }
  // Runs body under a guard; the exit code of a fatal stop, or nullopt.
  template <class Body>
  std::optional<int> Run(Body&& body) {
    return KorGuard(body);
  }
  // The closing texts of a fatal initialisation of code instance 1.
  static std::string FatalClosing(const std::string& code, int instance = 1) {
    return "\nFatal error in " + code + " instance " + std::to_string(instance) +
           ".\nTerminating the program.\n";
  }
};

// Writable texts for the text-parameter array of a submodel.
struct TextParams {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  TextParams(std::initializer_list<std::string> values) : texts(values) {
    for (std::string& t : texts) pointers.push_back(t.data());
  }
  char** get() { return pointers.data(); }
};
