// What the passes of the steering model share: the notation of the value arrays, the
// relation helpers, and the parts of the mechanism that more than one pass computes.
//
// Every function here runs inside the trap guard of a model pass: no object with a destructor,
// no heap memory; temporaries come from the work memory of the system data.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "nuv_model.h"
#include "nuv_zero_functions.h"

namespace steering_model {

// The model's view of the system data, in the notation of its equations.
struct View {
  double* x;    // states
  double* der;  // state derivatives
  double* it;   // DAE values and block unknowns
  double* v;    // real variables
  int32_t* iv;  // integer variables
  int32_t* z;   // discrete integers
  int32_t* pz;  // their pre values
  double* u;    // inputs
  double* y;    // outputs
  double* p;    // parameters

  explicit View(NUV_SystemData* sd)
      : x(sd->x),
        der(sd->xdot),
        it(sd->w),
        v(sd->v.reals),
        iv(sd->v.ints),
        z(sd->z.ints),
        pz(sd->pre_z.ints),
        u(sd->u.reals),
        y(sd->y.reals),
        p(sd->p.reals) {}
};

constexpr const char* kModelName = "Quellmark";

// Trigonometric constants of the gear (22 degrees cardan bend and rack slope, 20 degrees
// normal pressure angle).
constexpr double kCos22 = 0.9271838545667874;
constexpr double kSin22 = 0.374606593415912;
constexpr double kOneMinusCos22 = 0.07281614543321258;
constexpr double kCos20 = 0.9396926207859084;
constexpr double kSin20 = 0.3420201433256687;

// Relation kinds of the zero-crossing table (0 <, 1 <=, 2 >, 3 >=), one per zero function.
constexpr int32_t kZeroFunctionCount = 67;
extern const int32_t kRelationKind[kZeroFunctionCount];

// Sign of zero function k in the view the runtime selected (current or old signs).
inline int32_t Sign(const NUV_SystemData* sd, int32_t k) { return sd->zfSignInUse[k]; }

// Truth of relation k: ">" and ">=" hold on a positive sign, "<" and "<=" on a negative one.
inline bool T(const NUV_SystemData* sd, int32_t k) {
  return kRelationKind[k] >= 2 ? Sign(sd, k) > 0 : Sign(sd, k) < 0;
}

// Evaluates zero function k with (a, b) and marks it evaluated and active.
inline void Evaluate(NUV_SystemData* sd, int32_t k, double a, double b) {
  NUV_SetZeroFunction(a, b, k, sd);
  sd->zfEvaluated[k] = 1;
  sd->zfActive[k] = 1;
}

// Inside an equation block a relation is re-armed first when switching is allowed.
inline void Evaluate(NUV_SystemData* sd, int32_t k, double a, double b, bool rearm) {
  if (rearm) NUV_ResetZeroSign(sd, k);
  Evaluate(sd, k, a, b);
}

// A relation of a branch not taken: only its active mark is cleared.
inline void Skip(NUV_SystemData* sd, int32_t k) { sd->zfActive[k] = 0; }

// 1 / (r^2 + 1) while the cardan ratio term stays in its bound.
inline double CardanFactor(double r) {
  return -100000.0 < r && r < 100000.0 ? 1.0 / (r * r + 1.0) : 0.0;
}

inline bool CalcModeIs(const NUV_SystemData* sd, const char* name) {
  const char* mode = sd->messages.calcModeName;
  return mode && std::strcmp(mode, name) == 0;
}

// ---------------------------------------------------------------------------------------------
// Continuous parts of the mechanism (model_mechanics.cpp)

// Cardan joint and column spring from the pinion-shaft angle x[1]: v[231] .. v[122].
void CardanColumn(NUV_SystemData* sd);
// Helix angle from the curve, gear geometry, contact ratios and flank approach: v[61] .. v[63].
// startForms: the groupings of the start-value pass, which differ in rounding.
void GearGeometry(NUV_SystemData* sd, bool startForms = false);
// Backlash relations 55 to 58, tooth stiffness, contact relations 59 to 66 and flank forces.
void ToothContact(NUV_SystemData* sd);
// Normal force sums, sliding velocity and friction force levels: v[46] .. v[102].
void FrictionLimits(NUV_SystemData* sd);
// Tangential and axial flank forces on the pinion from the normal forces and the friction
// forces it[1] (left) and it[6] (right); the torque on the pinion v[203] and the rack force v[53].
void FlankForces(NUV_SystemData* sd);
// End-stop force of the rack for the stop mode given (l1, l2: stop positions).
void EndStopForce(NUV_SystemData* sd, int32_t mode, double l1, double l2);
// Quantities only the output pass refreshes; it[2] too when writeIt2 is set.
void OutputQuantities(NUV_SystemData* sd, bool writeIt2);
// Rows of the transfer function's initial-state vector built with array operations: sums[n]
// is the sum of the terms of the row of length n (n = 0, 1). Leaves iv[26], iv[33] .. iv[36]
// and the two array variables as the loop leaves them.
void TransferFunctionRows(NUV_SystemData* sd, double sums[2]);

// ---------------------------------------------------------------------------------------------
// Relations and discrete states (model_relations.cpp)

// Switching condition of a mixed block: relations may be re-armed and the block's discrete
// integers assigned.
bool SwitchingAllowed(const NUV_SystemData* sd, const NUV_Block* block);
// Relations 50 to 54 of the undecided friction mode (skipped unless z[3] is 12).
void UndecidedFrictionRelations(NUV_SystemData* sd, bool rearm);
// Friction force v[98] from z[3]; also gives dv[98]/dit[3] (non-zero only while stuck).
void FrictionForce(NUV_SystemData* sd, double* dFiDFstate);
// Stuck in the sense of residual 0 of the mixed blocks.
bool FrictionStuck(const NUV_SystemData* sd);
// Friction transitions from the previous mode prev (relations 12 to 49); z[3] and z[4] are
// assigned only when assign is set, z[4] only when writeStuckFlag is set too. Fills
// v[106]/v[107] and, when given, their derivatives by it[5] (dSlide[0] backward,
// dSlide[1] forward).
void FrictionTransitions(NUV_SystemData* sd, int32_t prev, bool rearm, bool assign,
                         bool writeStuckFlag, double dSlide[2]);
// End-stop automaton from mode m: relations 0 to 11, z[0], z[1], z[2].
void EndStopAutomaton(NUV_SystemData* sd, int32_t m, double l1, double l2);

// ---------------------------------------------------------------------------------------------
// Equation-block drivers (model_blocks.cpp)

// One evaluation of a block's residuals (and the Jacobian when jacobian is set). The driver runs
// it inside the block's own guard.
typedef int32_t (*BlockEvaluation)(NUV_SystemData* sd, bool jacobian);

struct MixedBlock {
  int32_t block;             // index of the block record
  const int32_t* unknowns;   // positions in it, block order
  const int32_t* relations;  // zero functions in the order kept in relationValues
  int32_t relationCount;
  const int32_t* discretes;  // discrete integers the block carries
  int32_t discreteCount;
  BlockEvaluation evaluate;
};

// Residuals and Jacobians of the gear loop: block 2 of the equation pass (unknowns it[6], it[4],
// it[5], it[3], it[7]) and block 0 of the initialization (it[0], it[1], it[3], it[5], it[4]).
// They read what their pass computed before the block.
int32_t EvaluateGearBlock(NUV_SystemData* sd, bool jacobian);
int32_t EvaluateInitialGearBlock(NUV_SystemData* sd, bool jacobian);

// Solves a square block with relations. Returns 0, or 1 when the block failed or its first
// evaluation raised an exception (the pass then fails).
int32_t SolveMixedBlock(NUV_SystemData* sd, const MixedBlock& mixed);
// Solves the rectangular block of the transfer function's initial state (one unknown it[2]).
int32_t SolveTransferBlock(NUV_SystemData* sd, BlockEvaluation evaluate);

}  // namespace steering_model
