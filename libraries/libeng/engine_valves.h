// Poppet-valve support of the cylinder heads: the readers that turn a text parameter into
// evaluable flow-coefficient or effective-area data over the valve lift, and the geometric
// flow area of a valve from its head and stem diameters, seat width and seat angle.
#pragma once

#include <vector>

// Kinds of valve flow data handed back by the readers (a caller that uses no data marks its
// kinds and handles with kEngValveNoData).
constexpr int kEngValveExpression = 1;    // expression of the lift "L", EvaluateExpression
constexpr int kEngValveLinearSpline = 2;  // getlspl
constexpr int kEngValveCubicSpline = 3;   // getspl
constexpr int kEngValveDataError = -1;
constexpr int kEngValveNoData = -99;

// text: an expression of "L" or the name of a two-column table file (lift, value), read without
// unit conversion. splineType 0 linear, 1 cubic; outOfRange the end mode of a linear spline
// (1 linear extrapolation, 2 end value held). The handle is written; on failure the kind is -1
// and *message points at the reason, which the caller prints (the readers print nothing of
// their own). A flow coefficient must lie in [0, 1] at zero lift, an effective area be 0 there.
int eng_read_valve_cq(const char* text, int splineType, int outOfRange, int* handle,
                      const char** message);
int eng_read_valve_seff(const char* text, int splineType, int outOfRange, int* handle,
                        const char** message);

// seat: cos, sin and tan of the seat angle. Lengths in one unit (the cylinder heads use m).
// The lifts that bound the three flow-area regimes (seat cone, curtain, port); 1 when they
// follow one another (second >= first), else -1.
int eng_valve_regime_lifts(double Dv, double Ds, double w, const double* seat, double* firstLift,
                           double* secondLift);
// The least of the seat-cone, curtain and port areas at the lift.
double eng_valve_geometric_area(double Dv, double Ds, double w, const double* seat,
                                const double* lift);

// Valve clearance c > 0 taken off the n points (angle, lift) of a lift law over the cycle T
// [degree]: the lifts are reduced in place and the law is rebuilt into (angles, lifts) from
// the opening to the closing angle, each where the reduced lift crosses 0 between the two
// points that bracket it, with zero lift elsewhere. False when the valve never closes (no
// crossing, or one outside [0, T]).
bool EngTakeOffValveClearance(int n, const double* angle, double* lift, double c, double T,
                              std::vector<double>& angles, std::vector<double>& lifts);
