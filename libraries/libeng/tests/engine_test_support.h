// Fixture of the engine library tests: one current system with a dynamic variable-step run
// type, recorded messages, KOR pointing at an empty scratch directory, and the end of a run
// as the export layer's terminate operation makes it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data_test_support.h"
#include "engine_gas.h"
#include "engine_globals.h"
#include "engine_library.h"

class EngTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    KorGuard([] { SetRunType(8); });
    capture.Clear();
  }
  template <class Body>
  std::optional<int> Run(Body&& body) {
    return KorGuard(body);
  }
  // Runs body and expects it to finish without a fatal stop.
  template <class Body>
  void Ok(Body&& body) {
    std::optional<int> code = KorGuard(body);
    ASSERT_FALSE(code.has_value()) << Err();
  }
  // Runs body and expects the fatal stop with exit code 1.
  template <class Body>
  void Stops(Body&& body) {
    std::optional<int> code = KorGuard(body);
    ASSERT_TRUE(code.has_value()) << "no fatal stop; messages: " << Err();
    EXPECT_EQ(*code, 1);
  }
  // The end-of-run callbacks of the current system, as at the end of a run.
  void EndRun() { ASSERT_FALSE(KorGuard([] { KorcallAtEnd(0); }).has_value()); }
};

// A writable copy of a text parameter.
struct Text {
  std::string text;
  explicit Text(std::string t) : text(std::move(t)) {}
  char* get() { return text.data(); }
};

#define EXPECT_REL(actual, expected, tolerance) \
  EXPECT_NEAR((actual), (expected), (tolerance) * std::fabs(static_cast<double>(expected)))
