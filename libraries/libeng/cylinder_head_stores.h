// The store layout of the cylinder head ENGCYLH031, shared by its initialisation and its
// calculation: positions in the integer store (20 entries) and the real store (33 entries,
// SI units).
#pragma once

namespace cylhead {

// Integer store.
constexpr int kFlowModel = 0;      // 1 constant coefficients, 2 coefficient data, 3 area data
constexpr int kOutputRequest = 1;  // 1 from every calculation on
constexpr int kIntakeValves = 2;
constexpr int kExhaustValves = 3;
constexpr int kSpecificBackflow = 4;  // 2: the backflow data serve the backward flows
constexpr int kReferenceArea = 5;     // 1 valve geometry, 2 equivalent diameter
// Valve flow data kinds and handles: intake inflow, intake backflow, exhaust, exhaust backflow.
constexpr int kKinds = 6;
constexpr int kHandles = 10;
constexpr int kBackflowState = 14;  // 0 filling, 1 empty, 2 emptying, 3 full
constexpr int kRunnerFull = 15;
constexpr int kInflowCount = 16;    // successive plain evaluations with intake inflow, up to 3
constexpr int kBackflowCount = 17;  // ... with intake backflow
constexpr int kIntakeOverLift = 18;
constexpr int kExhaustOverLift = 19;

// Data of the four valve flows, by their position in the kinds and handles.
constexpr int kIntakeInflow = 0;
constexpr int kIntakeBackflow = 1;
constexpr int kExhaustOutflow = 2;
constexpr int kExhaustBackflow = 3;

// Real store.
constexpr int kHeadDiameter = 0;        // intake, exhaust [m]
constexpr int kEquivalentDiameter = 2;  // intake, exhaust
constexpr int kMaximumLift = 4;         // intake, exhaust
constexpr int kFlowCoefficients = 6;    // intake in, intake back, exhaust out, exhaust back
constexpr int kReferenceAreas = 10;     // intake, exhaust [m2]
constexpr int kSeatWidth = 12;
constexpr int kStemDiameter = 14;
constexpr int kSeatAngle = 16;      // [rad]
constexpr int kIntakeSeat = 18;     // cos, sin, tan
constexpr int kIntakeRegimes = 21;  // first and second regime lifts
constexpr int kExhaustSeat = 23;
constexpr int kExhaustRegimes = 26;
constexpr int kFlowAccuracy = 28;  // intake, exhaust
constexpr int kGasConstants = 30;  // gases 1 to 3

}  // namespace cylhead
