// The implicit-model co-simulation driver: runs a model in residual form F(t, y, y') = 0
// (the residual slots of the GlobalSystem, installed by whoever sets up the model) under
// a co-simulation master, with the DASSL integrator, or with the DASKR integrator when
// the run flags choose the iterative linear solver (which the driver sets up with
// DASKR's direct solver all the same; its Krylov and preconditioner settings are
// prepared for the iterative path).
//
//   start                    DIntegrateStart(system, ...)   consistent start, first output
//   every communication step DIntegrateStep(system, ...)    -> 1, 0 when the integrator failed
//   destruction              FreeGlobalSystem calls FreeDIntegrate through the system's
//                            releaseIntegratorWorkSlot
// The integrator restarts at every located discontinuity after a new consistent start.
// The driver keeps its record in the system's integratorWork field, as the explicit-model
// driver does; a system uses one of the two.
#pragma once

#include <cstdint>

struct GlobalSystem;
struct SparseMatrix;

// A discontinuity held just past a time the run reached, to be reported by the next call as
// the integrator reports one it holds: its times just before and just after it, and the states
// there.
struct DIntegrateHeld {
  int32_t held;
  double before, after;
  double* states;  // 4 x neq: y and y' just before it, then just after it
};

// What a snapshot of the run keeps of the driver, so that the run goes on from it as it did
// when it is taken back: the output time written last, a restart due at the end of the last
// step and a discontinuity held past it.
struct DIntegrateSnapshot {
  int32_t saved;
  int32_t restartDue;
  double lastOutputTime;
  DIntegrateHeld held;
};

struct DIntegrateData {
  double span;  // tout - t at the start: the consistent start's time horizon
  double startTime;
  double nextPrintTime;  // the next communication-grid time: the integrator's target
  double* maxStepStat;   // in the system's RunStats
  double* minStepStat;
  int32_t info[20];
  int32_t startFailures;  // failed passes of the consistent start
  int32_t lrw;
  int32_t liw;
  int64_t* disconCount;  // in the system's RunStats
  int64_t* bdfCounts;    // 5 counters
  int64_t* adamsCounts;
  int32_t* iwork;  // neq + 21 entries, or liw for DASKR
  int32_t* ipar;   // 30: the preconditioner settings and the model's flag word
  int32_t* jroot;  // 1: no root functions are used
  double finalTime;
  SparseMatrix* jacobian;  // neq x neq
  double* rwork;           // 40 entries, or lrw for DASKR
  double* rpar;            // 4
  double* yBefore;         // neq: states just before a located discontinuity
  double* ypBefore;
  double tret;            // their time; kept while the integrator holds the discontinuity
  double* atol;           // neq
  double* rtol;           // neq
  double lastOutputTime;  // the output time written last: each is written once (NaN: none)
  int32_t restartDue;     // a discontinuity located at the end of the last step
  // A discontinuity the driver holds, which the next call reports: one at the target of a
  // move within the start's resolution, or one a snapshot taken back gave back.
  DIntegrateHeld held;
  DIntegrateSnapshot snapshot;
  // Sizes of the arrays above (the record grows them when a call needs more).
  int32_t neq;
  int32_t rworkSize;
  int32_t iworkSize;
};

// y and yp: the neq unknowns and their derivatives, updated in place; markers (neq, may
// be null) flags algebraic unknowns; startOptions and stateProtection go to the
// consistent start. liw and lrw are the work-array lengths of the DASSL path.
int DIntegrateStart(GlobalSystem* system, int nStates, double t, double tout, double printInterval,
                    double* y, double* yp, double hmax, int neq, double uround, int liw, int lrw,
                    int startOptions, int stateProtection, const int* markers);
// From t to tout. discOutput: output records just before and after every discontinuity
// and at every step end; outputMode 2 does not print the discontinuity message;
// consistentStart runs the consistent start first; *stopFlag != 0 ends the loop.
int DIntegrateStep(GlobalSystem* system, int nStates, double t, double tout, double printInterval,
                   double* y, double* yp, double hmax, int neq, double uround, int discOutput,
                   int startOptions, int outputMode, int stateProtection, int consistentStart,
                   const int* markers, const int* stopFlag);
void FreeDIntegrate(GlobalSystem* system);
// 1e-30 without a record.
double GetDNextPrintTime(GlobalSystem* system);
// A snapshot of the run taken back: the next output time, and what the run kept of the
// driver when the snapshot was saved (SaveSystemSnapshotDae); the integrator starts afresh.
void SetDNextPrintTime(GlobalSystem* system, double time);
void SetDFinalTime(GlobalSystem* system, double time);
int DIntegrateReady(GlobalSystem* system, int count, double t, double tout);
int DIntegrateNoop();
// The root functions handed to DASKR: none (0 of them); success.
int NullRootFunction(const int* neq, const double* t, const double* y, const double* yp,
                     const int* nrt, double* r, double* rpar, int* ipar);

// The options, preconditioner settings and work lengths of the DASKR path for neq
// unknowns (nothing is written into the work arrays), and after the arrays were grown and
// cleared, what goes into them.
void SetDaeSolverInfo(int* ipar, double* rpar, int* info, int* lrw, int* liw, int neq);
void SetDaeSolverIwork(int* iwork, double* rwork, const int* info, const int* markers, int neq,
                       int nStates);

// The stand-alone run of an implicit model from t to tfinal with outputs at every
// communication time (the interval argument receives the run's communication interval).
// rtol and atol: the tolerances per unknown; iworkDirect,
// liw and lrw: the integer work array and the lengths of the DASSL path (liw and lrw are
// computed here for DASKR); algebraic flags the algebraic unknowns from nStates on.
// 1 when the run ended without an integrator failure.
int DIntegrate(GlobalSystem* system, int nStates, double* t, double tfinal, double* interval,
               double* y, double* yp, double hmax, int neq, int* iworkDirect, double ttol,
               double* rtol, double* atol, int discOutput, int* liw, int* lrw, int unused,
               int icSetting1, int discMessageMode, int icSetting2, const int* algebraic);
// Neither integrator starts towards a target within its time resolution of t (four unit
// roundoffs of the larger of the two): DASSL returns at once without starting, DASKR refuses.
bool WithinStartResolution(double t, double target);
// A driver moves the time from *t to such a target without a step, the state along its
// derivative, but not over a time event: the model is asked for one in [t, target] as the
// first checked step after a fresh start asks. False with *t = target when there is none;
// true when there is, with *tret its time, the state there in yBefore and ypBefore, and *t and
// the state just after it (past the target when the event lies on it).
bool MoveWithinStartResolution(GlobalSystem* system, double* t, double target, int neq, double* y,
                               double* yp, double* tret, double* yBefore, double* ypBefore);
// The communication interval into *interval and the next output time *next realigned to t
// (AlignCommunicationTime), but the final time, to which the output times are cut, is no
// time of the grid and stays.
void AlignOutputTime(double t, double* interval, double* next, double h, double finalTime);
// Two output times are one when the grid's rounding makes them so: adding the interval up
// from the start time, taking it back at a realignment and the cut to the final time move a
// time by a few ulps of the largest magnitude on the way.
bool SameOutputTime(double a, double b, double startTime);
int DIntegrateRootFunction(const int* neq, const double* t, const double* y, const double* yp,
                           const int* nrt, double* r, double* rpar, int* ipar);
