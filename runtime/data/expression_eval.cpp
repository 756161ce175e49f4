// Evaluation of expression trees with branch memory, and their derivatives' values.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "data_services.h"
#include "expression_internal.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "runflags.h"

namespace {

// Settings of one evaluation, passed by reference through the recursion so that all nodes see the
// same mode and the same two flags. The flags move one way only, errorFlag to 0 and changed to 1,
// so the caller must initialise both.
struct EvalContext {
  const double* values;
  int* errorFlag;
  int* changed;
  int quietLevel;
  int handling;
  bool chooseAfresh;  // branches are chosen now, not kept
  int mode;           // discontinuity mode of this evaluation
};

int32_t ClampToInt32(double v) {
  // NaN is unequal to itself and becomes 0. The range tests come before the cast because
  // converting an out-of-range double to an integer is undefined.
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void EvaluationError(EvalContext& c) { *c.errorFlag = 0; }

bool Talk(const EvalContext& c) { return c.quietLevel < 2; }

double Eval(ExpressionTree* node, EvalContext& c);

// A truth branch (comparisons, logic, abs, sign): chosen from holds, kept otherwise;
// the changed flag is set when the kept branch disagrees with holds or with its opposite.
int TruthBranch(ExpressionTree* node, EvalContext& c, bool holds, bool opposite) {
  if (c.chooseAfresh) node->branch = holds ? 1 : 0;
  // In an ordering comparison holds and opposite are both false for a NaN, which therefore raises
  // no change; negating holds would not give that. With x > 3 kept at 1 and x now 2.5, changed is
  // set but the result stays 1 until the branch is chosen afresh.
  if ((node->branch == 1 && opposite) || (node->branch == 0 && holds)) *c.changed = 1;
  return node->branch;
}

// Domain functions: inside the domain the branch follows the argument; outside it is set
// only in mode 0 (with the message and an evaluation error) and kept otherwise.
void OutsideDomain(ExpressionTree* node, EvalContext& c, int side, bool reportKeptInside,
                   const char* name, double u) {
  // The mode alone decides here: turning off an entry's handling flag makes chooseAfresh true but
  // does not make an argument outside the domain an error.
  if (c.mode == 0) {
    node->branch = side;
    if (Talk(c))
      KorFprintf(stderr, "\n\nExpression evaluation error : unable to compute %s(%lf)\n", name, u);
    EvaluationError(c);
  }
  if (c.quietLevel < 2) {
    // asin, acos, acosh and atanh remember 0 inside, so anything but side is a crossing; sqrt and
    // the logarithms remember 1 inside, so only a kept 1 counts. In mode 0 the branch was just set
    // to side, and neither test fires.
    bool wrong = reportKeptInside ? node->branch == 1 : node->branch != side;
    if (wrong) *c.changed = 1;
  }
}

// floor, ceil, round: the held integral value is kept in the node's value (its branch holds
// the same number clamped to 32 bits), so that large values stay exact.
double HeldIntegral(ExpressionTree* node, EvalContext& c, double v) {
  // With floor(x) held at 2 and x now 3.1, v is 3: the change is flagged and 2 is still returned.
  // While the value is kept, a NaN also counts as a change, since it equals nothing.
  if (c.chooseAfresh) {
    node->value = v;
    node->branch = ClampToInt32(v);
  } else if (!(v == node->value)) {
    *c.changed = 1;
  }
  return node->value;
}

double EvalFunction(ExpressionTree* node, EvalContext& c) {
  // The argument, or the second argument, first; then the first argument.
  double b = node->right ? Eval(node->right, c) : 0.0;
  // One-argument functions have no left child, so their argument is the right child's value. Both
  // children are evaluated before the switch, so their branches and flags are updated whichever
  // value the function then uses.
  bool hasFirst = node->left != nullptr;
  double a = hasFirst ? Eval(node->left, c) : 0.0;
  double u = b;
  switch (node->index) {
    case kFnSin:
      return std::sin(u);
    case kFnCos:
      return std::cos(u);
    case kFnTan:
      return std::tan(u);
    case kFnAtan:
      return std::atan(u);
    case kFnExp:
      return std::exp(u);
    case kFnSinh:
      return std::sinh(u);
    case kFnCosh:
      return std::cosh(u);
    case kFnTanh:
      return std::tanh(u);
    case kFnAsinh:
      return DataAsinh(u);
    case kFnAtan2:
      return std::atan2(a, b);
    case kFnAsin:
    case kFnAcos: {
      const char* name = ExpressionFunctionName(node->index);
      double clipped = u;
      if (u < -1.0 || u > 1.0) {
        int side = u < -1.0 ? -1 : 1;
        OutsideDomain(node, c, side, false, name, u);
        // Clipping to the nearer end keeps the result finite: asin(1.2) is computed as asin(1).
        clipped = side;
      } else {
        node->branch = 0;
      }
      return node->index == kFnAsin ? std::asin(clipped) : std::acos(clipped);
    }
    case kFnSqrt:
      if (u >= 0.0) {
        node->branch = 1;
        return std::sqrt(u);
      }
      OutsideDomain(node, c, -1, true, "sqrt", u);
      // Continues the root as an odd function, so -4 gives -2 and the value passes through 0
      // without a jump.
      return -std::sqrt(-u);
    case kFnLog:
    case kFnLog10:
      if (u > 0.0) {
        node->branch = 1;
        return node->index == kFnLog ? std::log(u) : std::log10(u);
      }
      OutsideDomain(node, c, -1, true, ExpressionFunctionName(node->index), u);
      // A large finite number stands in for minus infinity; an argument of exactly 0 also ends
      // here.
      return -1e30;
    case kFnAcosh:
      if (u < 1.0) {
        OutsideDomain(node, c, -1, false, "acosh", u);
        return 0.0;
      }
      node->branch = 0;
      return DataAcosh(u);
    case kFnAtanh:
      // The end points count as outside, because the function is infinite there.
      if (u <= -1.0 || u >= 1.0) {
        int side = u <= -1.0 ? -1 : 1;
        OutsideDomain(node, c, side, false, "atanh", u);
        return side < 0 ? -1e30 : 1e30;
      }
      node->branch = 0;
      return DataAtanh(u);
    case kFnAbs:
    case kFnFabs:
      // The kept branch picks the sign, so beyond a crossing the old line is continued: branch 1
      // with u = -0.1 returns -0.1, not 0.1.
      return TruthBranch(node, c, u >= 0.0, u < 0.0) == 1 ? u : -u;
    case kFnSign:
      return TruthBranch(node, c, b >= 0.0, b < 0.0) == 1 ? std::fabs(a) : -std::fabs(a);
    case kFnMax:
    case kFnMin: {
      if (!hasFirst) return b;
      // For both functions 1 means that a is at least b, which is why min returns b on branch 1.
      // With max(a, b) kept at 1, a = 2 and b = 5 return 2 and flag a change.
      if (c.chooseAfresh) node->branch = a >= b ? 1 : -1;
      if ((node->branch == 1 && a < b) || (node->branch == -1 && a >= b)) *c.changed = 1;
      bool first = node->branch == 1;
      if (node->index == kFnMax) return first ? a : b;
      return first ? b : a;
    }
    case kFnLsqrta:
      // The helper works directly on the node's branch and receives the entry's handling flag, not
      // chooseAfresh.
      return DataLsqrtaFlag(a, b, &node->branch, c.handling);
    case kFnMod: {
      if (b < 1e-6 && isoutputcall()) {
        if (Talk(c))
          KorFprintf(stderr, "\n\nExpression evaluation error : too small or negative modulo %f\n",
                     b);
        EvaluationError(c);
        // The first argument is returned unwrapped and the stored period counter stays as it was.
        return a;
      }
      // The wrap counter lives in the node's value (its branch holds it clamped to 32 bits).
      double counter = node->value;
      double r = DataModuloFlag(a, 0.0, 0.0, b, &counter, c.handling);
      node->value = counter;
      node->branch = ClampToInt32(counter);
      return r;
    }
    case kFnFloor:
      return HeldIntegral(node, c, std::floor(u));
    case kFnCeil:
      return HeldIntegral(node, c, std::ceil(u));
    case kFnRound:
      return HeldIntegral(node, c, DataRoundNearest(u));
    case kFnSmin:
      // The band grows with the second argument: b = 99 gives 1e-6 * 100 = 1e-4. The added 1 keeps
      // it above zero at b = 0.
      return DataSmoothMin(a, b, 1e-6 * (1.0 + std::fabs(b)));
    case kFnSmax:
      return DataSmoothMax(a, b, 1e-6 * (1.0 + std::fabs(b)));
    case kFnSabs:
      return DataSmoothAbs(a, b);
    default:
      KorFprintf(stderr, "\nEvaluateTree : function index %d not defined.", node->index);
      KorFprintf(stderr, "\nTerminating program.\n");
      KorExit(1);
  }
}

double Eval(ExpressionTree* node, EvalContext& c) {
  switch (node->kind) {
    case kExprVariable:
      return c.values[node->index];
    case kExprConstant:
      return node->value;
    case kExprFunction:
      return EvalFunction(node, c);
    default:
      break;
  }
  // Checked before the children are read, since nodes of other kinds may lack them. The comma lies
  // inside the numeric range of the operators and needs its own test; kExprNot lies beyond kExprOr
  // and also stops the run.
  if (node->kind < kExprPlus || node->kind > kExprOr || node->kind == kExprComma) {
    KorFprintf(stderr, "\nEvaluateTree : tree type %d not defined.", node->kind);
    KorFprintf(stderr, "\nTerminating program.\n");
    KorExit(1);
  }
  // There is no short circuit: a logical and whose left side is false still evaluates a division
  // on its right, with its messages and its error.
  double a = Eval(node->left, c);
  double b = Eval(node->right, c);
  switch (node->kind) {
    case kExprPlus:
      return a + b;
    case kExprMinus:
      return a - b;
    case kExprTimes:
      return a * b;
    case kExprDivide:
      if (b != 0.0) return a / b;
      // Outside output calls, or once an earlier node has flagged a crossing, the division is not
      // reported, but the substitute is returned all the same. Its sign follows the numerator
      // alone, and a zero numerator gives -1e30.
      if (*c.changed == 0 && isoutputcall()) {
        if (Talk(c))
          KorFprintf(stderr, "\n\nExpression evaluation error : attempt to divide by zero.\n");
        EvaluationError(c);
      }
      return a > 0.0 ? 1e30 : -1e30;
    case kExprPower: {
      // A non-zero base needs no call to pow here; 0^0 goes on to pow, which also gives 1.
      if (b == 0.0 && a != 0.0) return 1.0;
      double p = std::pow(a, b);
      if (!DataIsBadNumber(p)) return p;
      if (*c.changed == 0 && isoutputcall()) {
        if (Talk(c))
          KorFprintf(stderr, "\n\nExpression evaluation error : unable to raise %lf to power %lf\n",
                     a, b);
        EvaluationError(c);
      }
      // Replaces a result that was rejected above: 1e30 for zero to a negative power, such as
      // 0^(-1), and 0 for the others, such as a negative base with a fractional exponent.
      return a == 0.0 && b < 0.0 ? 1e30 : 0.0;
    }
    case kExprGreater:
      return TruthBranch(node, c, a > b, a <= b);
    case kExprGreaterEqual:
      return TruthBranch(node, c, a >= b, a < b);
    case kExprLess:
      return TruthBranch(node, c, a < b, a >= b);
    case kExprLessEqual:
      return TruthBranch(node, c, a <= b, a > b);
    case kExprAnd:
      return TruthBranch(node, c, a != 0.0 && b != 0.0, a == 0.0 || b == 0.0);
    case kExprOr:
      return TruthBranch(node, c, a != 0.0 || b != 0.0, a == 0.0 && b == 0.0);
    case kExprEqual:
    case kExprNotEqual: {
      // The branch has three states, the sign of a - b, because equality can be reached from
      // either side. With x == 3 kept at -1 since x = 2, arriving at x = 3 flags a change and
      // still answers not equal.
      if (c.chooseAfresh) node->branch = (a > b) - (b > a);
      if ((node->branch == 0 && a != b) || (node->branch == -1 && b <= a) ||
          (node->branch == 1 && b >= a))
        *c.changed = 1;
      bool equal = node->branch == 0;
      return node->kind == kExprEqual ? equal : !equal;
    }
    default:
      return 0.0;
  }
}

void InvalidIndex(const char* caller, int index) {
  KorFprintf(stderr, "Call to %s with invalid index %d\n", caller, index);
  KorFprintf(stderr, "No binary tree created with this index\n");
}

// True for a tree of variables and constants joined by +, - and * and by comparisons and
// logic. Its evaluation has no messages and no errors, and the branches it keeps change only
// where it chooses them afresh, as a function of the values. So an evaluation asked for the
// same values in the same way as the one before gives what that one gave and leaves the
// branches as they are.
// *read becomes the number of values up to the last variable the tree reads.
bool IsRepeatable(const ExpressionTree* node, int* read) {
  switch (node->kind) {
    case kExprVariable:
      *read = std::max(*read, node->index + 1);
      // The count runs to the highest index, gaps included: x + z with z at index 2 gives 3, so a
      // change in an unread y also forces a new evaluation.
      return node->index >= 0;
    case kExprConstant:
      return true;
    case kExprPlus:
    case kExprMinus:
    case kExprTimes:
    case kExprGreater:
    case kExprGreaterEqual:
    case kExprLess:
    case kExprLessEqual:
    case kExprEqual:
    case kExprNotEqual:
    case kExprAnd:
    case kExprOr:
      return node->left && node->right && IsRepeatable(node->left, read) &&
             IsRepeatable(node->right, read);
    // Division, power and functions are refused: their results may come with messages or errors,
    // or depend on isoutputcall, and the record keeps none of that.
    default:
      return false;
  }
}

// Comparing bits is stricter than ==: 0.0 and -0.0 differ and lead to a new evaluation, while a
// NaN with the same bits matches itself.
bool SameBits(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i)
    if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) return false;
  return true;
}

}  // namespace

// Stands outside the unnamed namespace because ExpressionEntry in the header points to this type.
// The other fields mean something only once held is true.
struct ExpressionRepeat {
  bool held = false;
  bool chooseAfresh = false;
  std::vector<double> values;
  double result = 0.0;
  int changed = 0;
};

namespace {

// The record of the entry's last evaluation, made at the first one; null when its tree is
// not repeatable.
ExpressionRepeat* RepeatOf(ExpressionEntry* entry) {
  // 0 means not yet classified, so the tree is walked once; 1 and -1 then stand until
  // DropExpressionRepeat sets 0 again.
  if (entry->repeatable == 0) {
    int read = 0;
    entry->repeatable = IsRepeatable(entry->tree, &read) ? 1 : -1;
    if (entry->repeatable == 1) {
      try {
        entry->repeat = new ExpressionRepeat;
        entry->repeat->values.resize(static_cast<size_t>(read));
      } catch (const std::bad_alloc&) {
        // Without memory the entry simply goes without a record. Dropping it resets the state to
        // 0, so -1 must be set afterwards or each evaluation would try again.
        DropExpressionRepeat(entry);
        entry->repeatable = -1;
      }
    }
  }
  return entry->repeat;
}

// Evaluates tree for an entry; reports a crossed branch. Returns the error flag. The
// entry's own tree, when repeatable, gives again what it gave when asked the same.
int EvaluateForEntry(ExpressionEntry* entry, ExpressionTree* tree, const double* values,
                     int quietLevel, double* result) {
  int ok = 1;
  int changed = 0;
  // Derivative trees belong to the same entry, but the record describes entry->tree alone, so they
  // take the plain path through EvaluateTree.
  ExpressionRepeat* last = tree == entry->tree ? RepeatOf(entry) : nullptr;
  if (last) {
    const int n = static_cast<int>(last->values.size());
    const int mode = DataDisconMode();
    const bool chooseAfresh = entry->handleDisc == 0 || mode == 0;
    // Equal values are not enough, since kept branches can give another result than fresh ones: x
    // > 3 kept at 1 answers 1 at x = 2, but 0 when chosen afresh. No error flag needs storing,
    // because a repeatable tree raises no errors.
    if (last->held && last->chooseAfresh == chooseAfresh &&
        SameBits(last->values.data(), values, n)) {
      *result = last->result;
      // The crossing is replayed too, so a repeated request reports the discontinuity again just
      // as a real evaluation would.
      changed = last->changed;
    } else {
      EvalContext c{values, &ok, &changed, quietLevel, entry->handleDisc, chooseAfresh, mode};
      *result = Eval(tree, c);
      last->held = true;
      last->chooseAfresh = chooseAfresh;
      std::copy(values, values + n, last->values.begin());
      last->result = *result;
      last->changed = changed;
    }
  } else {
    *result = EvaluateTree(tree, values, &ok, &changed, quietLevel, entry->handleDisc);
  }
  // Sent once, after the whole tree has been evaluated, however many nodes crossed.
  if (changed) DataReportDiscontinuity(&changed);
  return ok;
}

void ListVariables(const ExpressionEntry* entry, const double* values, int quietLevel) {
  if (quietLevel < 2) PrintExpressionVariables(entry, values, stderr);
}

// Derivative by the 0-based variable, simplified; *simplified cleared on an error there.
ExpressionTree* SimplifiedDerivative(const ExpressionTree* tree, int variable, int quietLevel,
                                     int* simplified) {
  // The caller's flag is only ever cleared, so expevald2 can pass one flag through two calls and
  // still see a failure of the first.
  ExpressionTree* derivative = DifferentiateBinaryTree(tree, variable, nullptr, quietLevel);
  int ok = 1;
  LocalSimplifyTree(derivative, &ok, quietLevel);
  if (!ok) *simplified = 0;
  return derivative;
}

}  // namespace

// Has to run whenever entry->tree is replaced, or old results would be returned for the new tree.
// The 0 makes the next evaluation classify the tree again.
void DropExpressionRepeat(ExpressionEntry* entry) {
  delete entry->repeat;
  entry->repeat = nullptr;
  entry->repeatable = 0;
}

double EvaluateTree(ExpressionTree* node, const double* values, int* errorFlag, int* changed,
                    int quietLevel, int handling) {
  // The mode is asked once and kept in the context, so all nodes of one evaluation act on the same
  // answer.
  int mode = DataDisconMode();
  EvalContext c{values, errorFlag, changed, quietLevel, handling, handling == 0 || mode == 0, mode};
  return Eval(node, c);
}

int PrintExpressionVariables(const ExpressionEntry* entry, const double* values, FILE* stream) {
  KorFprintf(stream, "Expression variables values :\n");
  // Reads a value for each declared variable, including those the tree never uses, so values must
  // be that long.
  for (int i = 0; i < entry->variableCount; ++i)
    KorFprintf(stream, "%s = %lf\n", entry->variableNames[i] ? entry->variableNames[i] : "",
               values[i]);
  return entry->variableCount;
}

int expeval(const int* index, const double* values, double* result) {
  ExpressionRegistry* registry = GetExpressionRegistry();
  ExpressionEntry* entry = UsedExpressionEntry(registry, *index);
  if (!entry) {
    InvalidIndex("expeval", *index);
    return 0;
  }
  // After an evaluation error *result still receives a number, possibly built from substitutes
  // such as 1e30; only the return value tells them apart.
  int ok = EvaluateForEntry(entry, entry->tree, values, registry->quietLevel, result);
  if (!ok) ListVariables(entry, values, registry->quietLevel);
  return ok;
}

double EvaluateExpression(int index, const double* values) {
  ExpressionRegistry* registry = GetExpressionRegistry();
  ExpressionEntry* entry = UsedExpressionEntry(registry, index);
  if (!entry) {
    InvalidIndex("EvaluateExpression", index);
    KorFprintf(stderr, "Terminating Program\n");
    KorExit(1);
  }
  double value;
  // The error flag is not passed on, so the caller may receive a substitute value, such as 1e30
  // for 1/0, with nothing but the messages to show it.
  EvaluateForEntry(entry, entry->tree, values, registry->quietLevel, &value);
  return value;
}

int exphandledisc(const int* index, const int* flag) {
  ExpressionRegistry* registry = GetExpressionRegistry();
  if (*index < 0 || *index >= registry->count) {
    InvalidIndex("exphandledisc", *index);
    return 0;
  }
  if (*flag != 0 && *flag != 1) {
    KorFprintf(stderr, "Call to exphandledisc with invalid argument\n");
    KorFprintf(stderr, "handle_disc flag must be 1 or 0 and is %d.\n", *flag);
    return 0;
  }
  // The record of the last evaluation may stay, since EvaluateForEntry compares the resulting
  // chooseAfresh before reusing it.
  registry->entries[*index].handleDisc = *flag;
  return 1;
}

int expsetquieteval(const int* level) {
  if (*level < 0 || *level > 2) {
    KorFprintf(stderr, "Call to expsetquieteval requires flag value in range [0,2].\n");
    return 0;
  }
  // The level is stored in the registry, so it applies to all expressions of the current system,
  // not to a single one.
  GetExpressionRegistry()->quietLevel = *level;
  return 1;
}

int expgetquieteval() { return GetExpressionRegistry()->quietLevel; }

int expevald(const int* index, const int* variable, const double* values, double* result) {
  ExpressionRegistry* registry = GetExpressionRegistry();
  ExpressionEntry* entry = UsedExpressionEntry(registry, *index);
  if (!entry) {
    InvalidIndex("expevald", *index);
    return 0;
  }
  int n = entry->variableCount;
  if (*variable < 1 || *variable > n) {
    KorFprintf(stderr, "Call to expevald with invalid derivation index %d\n", *variable);
    return 0;
  }
  int quiet = registry->quietLevel;
  if (!entry->firstDerivatives)
    entry->firstDerivatives = static_cast<ExpressionTree**>(
        KorCalloc(static_cast<size_t>(n), sizeof(ExpressionTree*), "expevald"));
  // A reference to the cache slot, so the tree built below stays for later calls. The zeroed array
  // makes null mean not built yet.
  ExpressionTree*& derivative = entry->firstDerivatives[*variable - 1];
  // Stays 1 when the derivative comes from the cache, so a simplification error affects only the
  // call that builds the tree.
  int simplified = 1;
  if (!derivative) {
    derivative = SimplifiedDerivative(entry->tree, *variable - 1, quiet, &simplified);
    if (!simplified && quiet < 2)
      KorFprintf(stderr, "expevald: erorr during expression simplification.\n");
  }
  int ok = EvaluateForEntry(entry, derivative, values, quiet, result);
  if (!(ok && simplified)) ListVariables(entry, values, quiet);
  return ok && simplified ? 1 : 0;
}

int expevald2(const int* index, const int* variables, const double* values, double* result) {
  ExpressionRegistry* registry = GetExpressionRegistry();
  ExpressionEntry* entry = UsedExpressionEntry(registry, *index);
  if (!entry) {
    InvalidIndex("expevald2", *index);
    return 0;
  }
  int n = entry->variableCount;
  if (variables[0] < 1 || variables[0] > n || variables[1] < 1 || variables[1] > n) {
    KorFprintf(stderr, "Call to expevald2 with invalid derivation indexes (%d and %d)\n",
               variables[0], variables[1]);
    return 0;
  }
  int quiet = registry->quietLevel;
  // The order of differentiation is ignored: the variables are sorted so that (2,1) and (1,2)
  // share one slot of the upper triangle.
  int i = variables[0] < variables[1] ? variables[0] : variables[1];
  int j = variables[0] < variables[1] ? variables[1] : variables[0];
  if (!entry->secondDerivatives)
    entry->secondDerivatives = static_cast<ExpressionTree**>(
        KorCalloc(static_cast<size_t>(n * (n + 1) / 2), sizeof(ExpressionTree*), "expevald2"));
  // Row i starts after the shorter rows above it. For n = 3 the pairs (1,1), (1,2), (1,3), (2,2),
  // (2,3), (3,3) map to 0 to 5; for (2,3) this is 1*3 + 3 - 1 - 1 = 4.
  ExpressionTree*& second = entry->secondDerivatives[(i - 1) * n + j - 1 - i * (i - 1) / 2];
  int simplified = 1;
  if (!second) {
    ExpressionTree* first = SimplifiedDerivative(entry->tree, i - 1, quiet, &simplified);
    second = SimplifiedDerivative(first, j - 1, quiet, &simplified);
    // This first derivative is a working tree of its own and is not entered in firstDerivatives,
    // so it must be freed here.
    FreeBinaryTree(first);
  }
  int ok = EvaluateForEntry(entry, second, values, quiet, result);
  if (!(ok && simplified) && quiet < 2) ListVariables(entry, values, quiet);
  return ok;
}

int LocalEvaluateUnitPowers(const ExpressionTree* node, const int* exponents, int* errorFlag) {
  // Exponents are summed and multiplied in 64 bits and clamped, so that no text overflows.
  auto clamp = [](long long v) {
    return static_cast<int>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
  };
  // A number carries no dimension: "1/s" is a frequency, "2*m" a length, and "s/s", which
  // the parser folds to the constant 1, is dimensionless. Only as an exponent does a number
  // count, by its integer value.
  auto exponent = [&](const ExpressionTree* operand) -> long long {
    // The cast drops any fraction, so an exponent of 2.7 counts as 2 and one of 0.5 as 0.
    if (operand && operand->kind == kExprConstant) return ClampToInt32(operand->value);
    return LocalEvaluateUnitPowers(operand, exponents, errorFlag);
  };
  if (!node) return 0;
  switch (node->kind) {
    case kExprVariable:
      return exponents[node->index];
    case kExprConstant:
      return 0;
    case kExprTimes:
      return clamp(
          static_cast<long long>(LocalEvaluateUnitPowers(node->left, exponents, errorFlag)) +
          LocalEvaluateUnitPowers(node->right, exponents, errorFlag));
    case kExprDivide:
      return clamp(
          static_cast<long long>(LocalEvaluateUnitPowers(node->left, exponents, errorFlag)) -
          LocalEvaluateUnitPowers(node->right, exponents, errorFlag));
    // For "m/s^2" and the dimension of s, the power gives 1*2 = 2 and the division above it 0 - 2
    // = -2.
    case kExprPower:
      return clamp(
          static_cast<long long>(LocalEvaluateUnitPowers(node->left, exponents, errorFlag)) *
          exponent(node->right));
    default:
      // Sums, differences, functions and comparisons end here. The flag is cleared, but the walk
      // goes on with 0 for this node.
      KorFprintf(stderr, "\nLocalEvaluateUnitPowers : tree type %d not defined.", node->kind);
      *errorFlag = 0;
      return 0;
  }
}

// One call handles one base dimension: exponents holds, for each variable, its power of that
// dimension. On an error *result is still written, and only the return value shows it.
int EvaluateUnitPowers(int index, const int* exponents, int* result) {
  ExpressionRegistry* registry = GetExpressionRegistry();
  ExpressionEntry* entry = UsedExpressionEntry(registry, index);
  if (!entry) {
    InvalidIndex("EvaluateUnitPowers", index);
    return 0;
  }
  int ok = 1;
  *result = LocalEvaluateUnitPowers(entry->tree, exponents, &ok);
  return ok;
}
