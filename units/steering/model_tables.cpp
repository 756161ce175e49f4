// Constant tables, sizes and the small slot functions of the steering model.
#include <cstring>

#include "model_internal.h"
#include "nuv_work_memory.h"
#include "steering_model.h"

namespace steering_model {

// Describes the steering model to the solver as constant data and gathers it into two records, one
// of functions and one of tables, which the getters at the end hand out. The curve numbers pass
// through several layers of pointers before they reach NUV_CurveTable, and the relation kinds
// below are built into the rows of NUV_ZeroCrossingTable. The tables carry no lengths of their
// own, so the counts in NUV_ModelGetSizes and the small count functions must follow every change
// to an array. The rest fills in block variables and the Jacobian pattern, or consists of empty
// hooks.
const int32_t kRelationKind[kZeroFunctionCount] = {
    2, 0, 2, 0, 0, 2, 2, 0, 0, 0, 2, 2,                                   // 0 .. 11
    1, 2, 2, 1, 3, 2, 0, 0, 1, 3, 0, 1, 2, 2, 0, 2, 0, 2, 0, 2, 0, 0, 2,  // 12 .. 34
    1, 0, 3, 2, 2, 3, 0, 2, 3, 2, 2, 2, 2, 2, 0, 1, 2, 2, 2, 2,           // 35 .. 54
    2, 0, 2, 3, 2, 0, 3, 3, 0, 2, 3, 1,                                   // 55 .. 66
};

namespace {

constexpr const char* kGuid = "{7C4E2A91-3B5D-4F86-A0C2-9D1E6F3B8A57}";

// These three paths are shared by the relation rows: the end stop has rows 0 to 11, friction 12 to
// 54 and tooth contact 55 to 66.
constexpr const char* kStopPath = "rackStop.esb";
constexpr const char* kFrictionPath = "steeringGear.tcb.rfbrZ";
constexpr const char* kContactPath = "steeringGear.tcb";

// The helix angle of the rack over the rack position, in radians (10, 10, 8, -5, -10, -15,
// -18, -20, -20 degrees), with the five coefficient arrays of the hyperbolic corner kind.
struct CurveData {
  // The nine positions rise strictly from -0.2 to 0.2. The length 9 appears again as a literal in
  // STEERING_CURVE, so another point means changing both places.
  double x[9];
  double y[9];
  // Each row is one coefficient array with an entry per point. The row order is the slot order
  // used by STEERING_COEFFICIENTS.
  double c[5][9];
};
constexpr CurveData kBetaCurve = {
    {-0.2, -0.1, -0.05, -0.02, 0.0, 0.02, 0.05, 0.1, 0.2},
    {0.174532925199433, 0.174532925199433, 0.1396263401595464, -0.08726646259971647,
     -0.174532925199433, -0.2617993877991494, -0.3141592653589793, -0.3490658503988659,
     -0.3490658503988659},
    {{0.0, -0.266667, -3.15556, -4.55556, -3.33333, -2.33333, -0.933333, -0.266667, 0.0},
     {1.0, 1.01069, 1.00031, 1.0032, 28365300000000.0, 1.00478, 1.01316, 1.01069, 1.0},
     {0.0, 6.75e-06, 6.98075e-08, 3.21322e-07, 8.04591e+22, 4.8e-07, 3e-06, 6.75e-06, 0.0},
     {0.05, 0.025, 0.015, 0.01, 0.01, 0.01, 0.015, 0.025, 0.05},
     {0.0, -0.266667, -2.62222, 1.22222, 2.44249e-15, 1.0, 0.4, 0.266667, 0.0}},
};

// The three curve records (value, first and second time derivative) carry the same numbers,
// each in arrays of its own.
const CurveData kCurveData[3] = {kBetaCurve, kBetaCurve, kBetaCurve};
// The three entries have to stay alike, since value and derivatives describe the same curve and
// would contradict each other under different interpolation or range rules.
const NUV_CurveColumn kCurveColumns[3] = {
    {NUV_INTERP_HYPERBOLIC, 0.0, NUV_RANGE_EXTRAPOLATE},
    {NUV_INTERP_HYPERBOLIC, 0.0, NUV_RANGE_EXTRAPOLATE},
    {NUV_INTERP_HYPERBOLIC, 0.0, NUV_RANGE_EXTRAPOLATE},
};
// A curve record takes the address of a list of column pointers, not the column itself. With one
// column per curve, each element here serves as a list of length one.
const double* const kCurveY[3] = {kCurveData[0].y, kCurveData[1].y, kCurveData[2].y};
// Places the five rows of c in the first five slots, in order, and leaves the last two null. It is
// a macro so that the addresses can stand directly in a constant initializer.
#define STEERING_COEFFICIENTS(k)                                                    \
  {                                                                                 \
    kCurveData[k].c[0], kCurveData[k].c[1], kCurveData[k].c[2], kCurveData[k].c[3], \
        kCurveData[k].c[4], nullptr, nullptr                                        \
  }
const NUV_InterpCoefficients kCurveCoefficients[3] = {
    STEERING_COEFFICIENTS(0), STEERING_COEFFICIENTS(1), STEERING_COEFFICIENTS(2)};
#undef STEERING_COEFFICIENTS
// The curve records need a pointer to a coefficient pointer, again one per column, so this array
// adds the extra level.
const NUV_InterpCoefficients* const kCurveCoefficientRefs[3] = {
    &kCurveCoefficients[0], &kCurveCoefficients[1], &kCurveCoefficients[2]};

// The model has no 2-D tables, delays or permutations: their pointers show empty storage.
const NUV_Table2D kNoTables2D[1] = {};
// C++ has no arrays of length zero, hence one dummy entry. NUV_ModelGetSizes reports a count of 0
// for delays, and likewise for the 2-D tables and permutation sets.
const NUV_DelayEntry kNoDelays[1] = {{0, 0}};
const NUV_PermutationEntry kNoPermutations[1] = {{0, 0}};

// Names of the iteration variables, by block and position.
const char* const kBlockVariableNames[3][5] = {
    {"pinion.Ta", "steeringGear.Ffrl", "steeringGear.tcb.rfbrZ.Fstate",
     "der(steeringGear.tcb.dVn[3,1])", "der(steeringLink.v)"},
    {"gs1.z_0_", nullptr, nullptr, nullptr, nullptr},
    {"steeringGear.Ffrr", "der(steeringLink.v)", "der(steeringGear.tcb.dVn[3,1])",
     "steeringGear.tcb.rfbrZ.Fstate", "der(steeringRod.trafo2.ctr1.om)"},
};

// Bytes i * 8 + j of the state Jacobian's incidence: der[i] depends on x[j].
constexpr int kPatternOffsets[24] = {4,  13, 22, 31, 32, 33, 35, 36, 37, 39, 40, 41,
                                     43, 44, 45, 47, 50, 54, 57, 58, 59, 61, 62, 63};

}  // namespace
}  // namespace steering_model

using namespace steering_model;

// The row number is the parameter index: the start-value pass reads p[1] to p[3] for the three
// denominator values and divides by p[3]. The defaults give v[161] = 0.001 / 1e-05 = 100 and
// v[160] = 1 / 1e-05 = 100000. A zero in gs1.B[3] makes both quotients infinite or undefined.
const NUV_ParameterEntry NUV_ParameterTable[4] = {
    {"gs1.A[1]", "Numerator {a0,...,am}", 1.0, "-", "", 0, NUV_TYPE_REAL},
    {"gs1.B[1]", "Denominator {b0,...,bn}", 1.0, "-", "", 0, NUV_TYPE_REAL},
    {"gs1.B[2]", "Denominator {b0,...,bn}", 0.001, "-", "", 0, NUV_TYPE_REAL},
    {"gs1.B[3]", "Denominator {b0,...,bn}", 1e-05, "-", "", 0, NUV_TYPE_REAL},
};

// The order fixes the input index. The start-value pass uses u[1] as a force in v[21], which is
// rackForce, so swapping the rows would feed the angle into the force balance. The last field
// repeats the row number.
const NUV_InputEntry NUV_InputTable[2] = {
    {"steerAngle", "'input Real' as connector", 0.0, {0, 0, 1, 0}, 0, "", 0, NUV_TYPE_REAL, 0},
    {"rackForce", "'input Real' as connector", 0.0, {0, 0, 1, 0}, 0, "", 0, NUV_TYPE_REAL, 1},
};

const NUV_OutputEntry NUV_OutputTable[2] = {
    {"steerTorque", "'output Real' as connector", "-", "", NUV_TYPE_REAL, 0},
    {"rackPosition", "'output Real' as connector", "-", "", NUV_TYPE_REAL, 1},
};

// The row argument supplies both the relation number and its kind, so a wrong number also picks a
// wrong operator. Across the table, texts with < have kind 0, <= kind 1, > kind 2 and >= kind 3.
#define STEERING_ZF(row, text, path) \
  { text, row, path, kRelationKind[row], 1 }
// The position of a row is the number the model code passes to Evaluate, Skip and T, so a row
// inserted in the middle would shift all later relations. Texts may repeat, as in rows 0 and 2,
// because each place that tests a condition has a relation of its own. The limits appear both in
// these texts and as numbers in the code, for example 5e-10 in relation 12, and have to be changed
// together.
const NUV_ZeroCrossingEntry NUV_ZeroCrossingTable[67] = {
    STEERING_ZF(0, "rackPosition>rackStop.esb.l1", kStopPath),
    STEERING_ZF(1, "rackStop.esb.l2<-rackPosition", kStopPath),
    STEERING_ZF(2, "rackPosition>rackStop.esb.l1", kStopPath),
    STEERING_ZF(3, "rackStop.esb.l2<-rackPosition", kStopPath),
    STEERING_ZF(4, "rackPosition<rackStop.esb.l1", kStopPath),
    STEERING_ZF(5, "der(steeringLink.x)>0", kStopPath),
    STEERING_ZF(6, "rackStop.esb.l2>-rackPosition", kStopPath),
    STEERING_ZF(7, "der(steeringLink.x)<0", kStopPath),
    STEERING_ZF(8, "rackPosition<rackStop.esb.l1", kStopPath),
    STEERING_ZF(9, "rackStop.Fstop<0", kStopPath),
    STEERING_ZF(10, "rackStop.esb.l2>-rackPosition", kStopPath),
    STEERING_ZF(11, "rackStop.Fstop>0", kStopPath),
    STEERING_ZF(12, "-5.0000000000000003e-010+steeringGear.tcb.rfbrZ.Fst_corr<=0", kFrictionPath),
    STEERING_ZF(13, "der(steeringGear.tcb.dXn[3,1])>5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(14, "steeringGear.tcb.rfbrZ.Fi>steeringGear.tcb.rfbrZ.Fst_corr", kFrictionPath),
    STEERING_ZF(15, "der(steeringGear.tcb.dXn[3,1])<=5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(16, "der(steeringGear.tcb.dXn[3,1])>=-5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(17, "der(steeringGear.tcb.dVn[3,1])>5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(18, "der(steeringGear.tcb.dXn[3,1])<-5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(19, "steeringGear.tcb.rfbrZ.Fi<-steeringGear.tcb.rfbrZ.Fst_corr", kFrictionPath),
    STEERING_ZF(20, "der(steeringGear.tcb.dXn[3,1])<=5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(21, "der(steeringGear.tcb.dXn[3,1])>=-5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(22, "der(steeringGear.tcb.dVn[3,1])<-5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(23, "-5.0000000000000003e-010+steeringGear.tcb.rfbrZ.Fst_corr<=0", kFrictionPath),
    STEERING_ZF(24, "steeringGear.tcb.rfbrZ.Fst_corr>1.0000000000000001e-009", kFrictionPath),
    STEERING_ZF(25, "der(steeringGear.tcb.dXn[3,1])>5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(26, "der(steeringGear.tcb.dXn[3,1])<-5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(27, "der(steeringGear.tcb.dVn[3,1])>5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(28, "der(steeringGear.tcb.dVn[3,1])<-5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(29, "steeringGear.tcb.rfbrZ.Fi>steeringGear.tcb.rfbrZ.Fst_corr", kFrictionPath),
    STEERING_ZF(30, "steeringGear.tcb.rfbrZ.Fi<-steeringGear.tcb.rfbrZ.Fst_corr", kFrictionPath),
    STEERING_ZF(31, "der(steeringGear.tcb.dVn[3,1])>1.0000000000000001e-009", kFrictionPath),
    STEERING_ZF(32, "der(steeringGear.tcb.dVn[3,1])<0", kFrictionPath),
    STEERING_ZF(33, "der(steeringGear.tcb.dVn[3,1])<-1.0000000000000001e-009", kFrictionPath),
    STEERING_ZF(34, "der(steeringGear.tcb.dVn[3,1])>0", kFrictionPath),
    STEERING_ZF(35, "steeringGear.tcb.rfbrZ.m_dblSlideForward<=0", kFrictionPath),
    STEERING_ZF(36, "der(steeringGear.tcb.dXn[3,1])<-5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(37, "steeringGear.tcb.rfbrZ.m_dblSlideBackward>=0", kFrictionPath),
    STEERING_ZF(38, "der(steeringGear.tcb.dXn[3,1])>5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(39, "steeringGear.tcb.rfbrZ.Fst_corr>0", kFrictionPath),
    STEERING_ZF(40,
                "max(abs(steeringGear.tcb.rfbrZ.Fi)-steeringGear.tcb.rfbrZ.Fst_corr,max(-5."
                "0000000000000004e-006+abs(der(steeringGear.tcb.dVn[3,1])),-5.0000000000000004e-"
                "006+abs(der(steeringGear.tcb.dXn[3,1]))))>=0",
                kFrictionPath),
    STEERING_ZF(41, "der(steeringGear.tcb.dXn[3,1])<0", kFrictionPath),
    STEERING_ZF(42, "der(steeringGear.tcb.dXn[3,1])>0", kFrictionPath),
    STEERING_ZF(43,
                "max(steeringGear.tcb.rfbrZ.Fi-steeringGear.tcb.rfbrZ.Fst_corr,-5."
                "0000000000000004e-006+der(steeringGear.tcb.dVn[3,1]))>=0",
                kFrictionPath),
    STEERING_ZF(44, "steeringGear.tcb.rfbrZ.Fst_corr>1.0000000000000001e-009", kFrictionPath),
    STEERING_ZF(45, "steeringGear.tcb.rfbrZ.Fst_corr>5.0000000000000003e-010", kFrictionPath),
    STEERING_ZF(46, "der(steeringGear.tcb.dXn[3,1])>5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(47, "steeringGear.tcb.rfbrZ.Fst_corr>1.0000000000000001e-009", kFrictionPath),
    STEERING_ZF(48, "steeringGear.tcb.rfbrZ.Fst_corr>5.0000000000000003e-010", kFrictionPath),
    STEERING_ZF(49, "der(steeringGear.tcb.dXn[3,1])<-5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(50, "steeringGear.tcb.rfbrZ.Fst_corr<=5.0000000000000003e-010", kFrictionPath),
    STEERING_ZF(51, "abs(der(steeringGear.tcb.dXn[3,1]))>5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(52, "der(steeringGear.tcb.dXn[3,1])>0", kFrictionPath),
    STEERING_ZF(53, "abs(der(steeringGear.tcb.dVn[3,1]))>5.0000000000000004e-006", kFrictionPath),
    STEERING_ZF(54, "der(steeringGear.tcb.dVn[3,1])>0", kFrictionPath),
    STEERING_ZF(55, "steeringGear.tcb.jn>1e-008", kContactPath),
    STEERING_ZF(56, "steeringGear.tcb.jn<-1e-008", kContactPath),
    STEERING_ZF(57, "steeringGear.dxbnl>0.5*steeringGear.tcb.jn", kContactPath),
    STEERING_ZF(58, "steeringGear.dxbnr>=0.5*steeringGear.tcb.jn", kContactPath),
    STEERING_ZF(59, "steeringGear.tcb.jn>1e-008", kContactPath),
    STEERING_ZF(60, "steeringGear.tcb.jn<-1e-008", kContactPath),
    STEERING_ZF(61, "steeringGear.tcb.kbn*(steeringGear.dxbnr+-0.5*steeringGear.tcb.jn)>=0",
                kContactPath),
    STEERING_ZF(62, "steeringGear.dxbnr*steeringGear.tcb.kbn>=0", kContactPath),
    STEERING_ZF(63, "steeringGear.tcb.kbn*(steeringGear.dxbnr+-0.5*steeringGear.tcb.jn)<0",
                kContactPath),
    STEERING_ZF(64, "steeringGear.tcb.kbn*(steeringGear.dxbnl+-0.5*steeringGear.tcb.jn)>0",
                kContactPath),
    STEERING_ZF(65, "steeringGear.dxbnl*steeringGear.tcb.kbn>=0", kContactPath),
    STEERING_ZF(66, "steeringGear.tcb.kbn*(steeringGear.dxbnl+-0.5*steeringGear.tcb.jn)<=0",
                kContactPath),
};
#undef STEERING_ZF

// Ties curve k to its own positions, values and coefficients. The leading 9 and 1 are the number
// of points and of columns; they must agree with the arrays in CurveData and with
// NUV_CurveColumnCounts.
#define STEERING_CURVE(k, name)                                                                \
  {                                                                                            \
    9, 1, &kCurveColumns[k], kCurveData[k].x, &kCurveY[k], &kCurveCoefficientRefs[k], name, 1, \
        nullptr, {                                                                             \
      -1, 0                                                                                    \
    }                                                                                          \
  }
// The index matters to callers: the start-value pass takes the second derivative of the helix
// angle from curve 2.
const NUV_Curve NUV_CurveTable[3] = {
    STEERING_CURVE(0, "beta.curve"),
    STEERING_CURVE(1, "beta.curve.der"),
    STEERING_CURVE(2, "beta.curve.der2"),
};
#undef STEERING_CURVE

const int32_t NUV_CurveColumnCounts[3] = {1, 1, 1};

// Takes the index in x, the index in v and the index in iv, and fills the remaining fields with
// -1, which is the same for all states.
#define STEERING_STATE(state, variable, companion) \
  { state, variable, -1, -1, companion, -1, -1, -1, -1, {-1}, -1, -1 }
// Rows are sorted by variable, not by state. The first one links x[5] with v[10] and iv[2],
// matching the start-value pass, where x[5] is set from v[10]. The companions 2, 4, 6, 8, 13, 15,
// 19 and 21 are the same indices that pass copies from their neighbours, so a new state needs an
// entry in both places.
const NUV_StateEntry NUV_StateTable[8] = {
    STEERING_STATE(5, 10, 2),   STEERING_STATE(1, 11, 4),   STEERING_STATE(6, 13, 6),
    STEERING_STATE(2, 14, 8),   STEERING_STATE(4, 112, 13), STEERING_STATE(0, 113, 15),
    STEERING_STATE(7, 145, 19), STEERING_STATE(3, 146, 21),
};
#undef STEERING_STATE

// The second number of each row, 5, 1 and 5, equals the count of names that kBlockVariableNames
// holds for that block. A block that gains an unknown needs a name there, and for the two larger
// blocks a longer list in NUV_BlockIndexLists.
const NUV_BlockEntry NUV_BlockTable[3] = {
    {5, 5, 0, 1, 0, 43, -1, 1},
    {3, 1, 0, 0, 0, 0, -1, 0},
    {5, 5, 0, 2, 0, 43, -1, 1},
};

// Per block a count and that many iteration-variable positions, then a 0 no block reads.
const int32_t NUV_BlockIndexLists[14] = {5, 0, 1, 2, 3, 4, 0, 5, 0, 1, 2, 3, 4, 0};

const NUV_ArrayVariableEntry NUV_ArrayVariableTable[2] = {{2, 0, NUV_TYPE_REAL},
                                                          {1, 1, NUV_TYPE_REAL}};

// ---------------------------------------------------------------------------------------------
// Small slots

int32_t NUV_ModelStateCount() { return 8; }
// The 3 is also the length of NUV_BlockTable and the loop limit in NUV_ModelBlockVariables.
int32_t NUV_ModelBlockCount() { return 3; }

// The counts are literals and nothing checks them against the arrays. One that is too small hides
// entries, and one that is too large lets a reader run past the end of a table.
void NUV_ModelGetSizes(NUV_ModelSizes* size) {
  size->nx = 8;
  size->nw = 8;
  size->nHomotopyResiduals = 0;
  size->niy = 0;
  size->nry = 2;
  size->nsy = 0;
  size->nip = 0;
  size->nrp = 4;
  size->nsp = 0;
  size->npr = 0;
  size->niu = 0;
  size->nru = 2;
  size->nsu = 0;
  // Five discrete states are in use: z[0] to z[2] belong to the end stop, z[3] and z[4] to the
  // friction element.
  size->niz = 5;
  size->nrz = 0;
  size->nsz = 0;
  size->niv = 37;
  size->nrv = 358;
  size->nsv = 0;
  // Must equal kZeroFunctionCount, the length of kRelationKind, and the 67 rows of
  // NUV_ZeroCrossingTable.
  size->nzf = 67;
  size->ncurveStates = 3;
  size->isv = 0;
  size->nvr = 0;
  size->ndelay = 0;
  size->ns64 = 0;
  size->narr = 2;
  size->npermsets = 0;
  size->reserved1 = 0;
  size->nterm = 0;
  size->nwarn = 2;
  size->ncurve = 3;
  size->ntable2d = 0;
  size->homotopyIndex = -1;
  size->wFirst = 3;
  size->homotopyEnd = 0;
}

// Writes only the ones, so the caller has to pass 64 bytes already cleared. Offset 13 is 1 * 8 + 5
// and marks that der[1] depends on x[5]. A dependence added to the equations needs its offset in
// the list, or a solver relying on the pattern would miss it.
void NUV_ModelJacobianPattern(uint8_t* pattern) {
  for (int offset : kPatternOffsets) pattern[offset] = 1;
}

// Expects three blocks whose nVariables is set and whose arrays have room for that many entries.
// The limit of 5 keeps j inside the name table if a block reports more variables. No unknown gets
// bounds, and all share the nominal value 1.0.
void NUV_ModelBlockVariables(NUV_Block* blocks) {
  for (int32_t k = 0; k < 3; ++k) {
    NUV_Block* b = &blocks[k];
    for (uint32_t j = 0; j < b->nVariables && j < 5; ++j) {
      // Only the pointer is stored. It refers to a string literal, so it stays valid for the whole
      // run and must not be freed.
      b->varNames[j] = kBlockVariableNames[k][j];
      b->hasMin[j] = 0;
      b->xMin[j] = 0.0;
      b->hasMax[j] = 0;
      b->xMax[j] = 0.0;
      b->xNominal[j] = 1.0;
    }
  }
}

// The model needs no action at these points and holds no resources of its own.
void NUV_ModelExitInitHook(NUV_SystemData*) {}
void NUV_ModelValidStepHook(NUV_SystemData*) {}
void NUV_ModelEventStepHook(NUV_SystemData*) {}
void NUV_ModelTerminate(NUV_SystemData*) {}
void NUV_ModelCreateHook(NUV_SystemData*) {}
void NUV_ModelFreeHook(NUV_SystemData*) {}

// ---------------------------------------------------------------------------------------------
// Entry

namespace {

// The slots are filled by position. Several entries share a signature, such as NUV_ModelStateCount
// and NUV_ModelBlockCount or the hooks, so swapping them would compile without a warning and call
// the wrong function. The empty hooks are there to fill their slots.
const NUV_ModelFunctions kFunctions = {
    NUV_ModelStartValues,    NUV_ModelInitEquations, NUV_ModelOutputs,
    NUV_ModelEquations,      NUV_ModelExitInitHook,  NUV_ModelValidStepHook,
    NUV_ModelEventStepHook,  NUV_ModelTerminate,     NUV_ModelStateCount,
    NUV_ModelBlockCount,     NUV_ModelGetSizes,      NUV_ModelJacobianPattern,
    NUV_ModelBlockVariables, NUV_CreateWorkMemory,   NUV_FreeWorkMemory,
    NUV_ResetWorkMemory,     NUV_AllocCharMemory,    NUV_ModelCreateHook,
    NUV_ModelFreeHook,
};

// Also filled by position, with outputs ahead of inputs. The empty arrays stand in for absent
// tables so that no pointer here is null.
const NUV_ModelTables kTables = {
    NUV_ParameterTable,    NUV_OutputTable,       NUV_InputTable, NUV_ArrayVariableTable,
    NUV_ZeroCrossingTable, NUV_CurveTable,        kNoTables2D,    NUV_BlockTable,
    NUV_StateTable,        NUV_CurveColumnCounts, kNoDelays,      NUV_BlockIndexLists,
    kNoPermutations,
};

}  // namespace

// This getter and the next return addresses of constants with static storage, so the caller shares
// them, must not free them and gets the same pointer on each call.
const NUV_ModelFunctions* NUV_SteeringModelFunctions() { return &kFunctions; }
const NUV_ModelTables* NUV_SteeringModelTables() { return &kTables; }
const char* NUV_SteeringModelGuid() { return kGuid; }
const char* NUV_SteeringModelIdentifier() { return kModelName; }
