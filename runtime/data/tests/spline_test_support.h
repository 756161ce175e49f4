// Fixture of the spline tests: the data fixture with the discontinuity mode of the
// current system under the test's control, and fatal stops caught.
#pragma once

#include <optional>

#include "data_test_support.h"
#include "discon.h"
#include "korexit.h"
#include "korsystem.h"

class SplineTest : public DataTest {
 protected:
  // Mode 0: accepted point; 2: locating a discontinuity (reports raise the flag).
  void SetMode(int mode) { SetDisconModeAndFlag(&mode); }
  int Flag() { return GetDisconFlag(); }
  // Searches then start from the remembered intervals instead of from scratch.
  void LeaveFirstCall() { system->firstCall = 0; }
  template <class Body>
  std::optional<int> Fatal(Body body) {
    return KorGuard(body);
  }
};
