// Fixture of the engine library tests: one current system with a dynamic variable-step run
// type, recorded messages, KOR pointing at an empty scratch directory, the thermal-hydraulic
// test liquids, and the end of a run as the export layer's terminate operation makes it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine_gas.h"
#include "engine_globals.h"
#include "engine_library.h"
#include "th_test_support.h"

// The thermal-hydraulic fixture (dynamic run type, Ok and Run) with the fatal stop expected
// and the end of a run.
class EngTest : public ThTest {
 protected:
  // Runs body and expects the fatal stop with exit code 1.
  template <class Body>
  void Stops(Body&& body) {
    std::optional<int> code = KorGuard(body);
    ASSERT_TRUE(code.has_value()) << "no fatal stop; messages: " << Err();
    EXPECT_EQ(*code, 1);
  }
  // The end-of-run callbacks of the current system, as at the end of a run.
  void EndRun() {
    ASSERT_FALSE(KorGuard([] { KorcallAtEnd(0); }).has_value());
  }
};

// A writable copy of a text parameter.
struct Text {
  std::string text;
  explicit Text(std::string t) : text(std::move(t)) {}
  char* get() { return text.data(); }
};
