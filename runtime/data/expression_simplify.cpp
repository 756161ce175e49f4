// The single simplification pass of expression trees and tree comparison.
#include <cmath>
#include <cstdlib>

#include "data_services.h"
#include "expression_internal.h"
#include "kormessage.h"

namespace {

// x brought into [0, m) by whole multiples of m; far values jump instead of stepping.
double FoldModulo(double x, double m) {
  // A modulus that is zero, negative or not a number leaves x unchanged; the subtraction loop
  // below could not end with a zero modulus.
  if (!(m > 0.0)) return x;
  if (std::fabs(x) > 1000.0 * m || !std::isfinite(x)) {
    double r = std::fmod(x, m);
    // fmod keeps the sign of x: for x = -3001 and m = 3 it gives -1, and adding 3 gives 2.
    if (r < 0.0) r += m;
    // Adding m to a tiny negative remainder can round up to m itself, which lies outside the
    // half-open range, so it becomes 0.
    return r >= m ? 0.0 : r;
  }
  while (x >= m) x -= m;
  while (x < 0.0) x += m;
  return x;
}

// Max and min count here because a link of their chain has a left and a right child like any
// function of two arguments.
bool IsTwoArgumentFunction(int function) {
  switch (function) {
    case kFnAtan2:
    case kFnSign:
    case kFnLsqrta:
    case kFnMod:
    case kFnMax:
    case kFnMin:
    case kFnSmin:
    case kFnSmax:
    case kFnSabs:
      return true;
    default:
      return false;
  }
}

// The width grows with the limit but never reaches zero: 1e-6 at a limit of 0, 1e-3 at 999.
double SmoothBand(double limit) { return 1e-6 * (1.0 + std::fabs(limit)); }

// Changes the node in place, so the parent's pointer to it stays valid. Both children are freed,
// so their values must have been read before.
void BecomeConstant(ExpressionTree* node, double value) {
  FreeBinaryTree(node->left);
  FreeBinaryTree(node->right);
  node->left = node->right = nullptr;
  node->kind = kExprConstant;
  node->index = -1;
  node->arity = -1;
  node->value = value;
}

// Folds a node whose two children are constants; false on an error (message printed).
bool FoldBinary(ExpressionTree* node, int quietLevel) {
  double a = node->left->value;
  double b = node->right->value;
  bool ok = true;
  double v = 0.0;
  switch (node->kind) {
    case kExprPlus:
      v = a + b;
      break;
    case kExprMinus:
      v = a - b;
      break;
    case kExprTimes:
      v = a * b;
      break;
    case kExprDivide:
      if (b == 0.0) {
        v = a > 0.0 ? 1e30 : -1e30;
        if (quietLevel < 2) KorFprintf(stderr, "Attempt to divide by zero.\n");
        ok = false;
      } else {
        v = a / b;
      }
      break;
    case kExprPower:
      v = std::pow(a, b);
      break;
    case kExprGreater:
      // Comparisons and logical operators yield 1.0 for true and 0.0 for false, so their results
      // can be used in further arithmetic.
      v = a > b;
      break;
    case kExprGreaterEqual:
      v = a >= b;
      break;
    case kExprLess:
      v = a < b;
      break;
    case kExprLessEqual:
      v = a <= b;
      break;
    case kExprEqual:
      v = a == b;
      break;
    case kExprNotEqual:
      v = a != b;
      break;
    case kExprAnd:
      v = a != 0.0 && b != 0.0;
      break;
    case kExprOr:
      v = a != 0.0 || b != 0.0;
      break;
    case kExprFunction:
      switch (node->index) {
        case kFnAtan2:
          v = std::atan2(a, b);
          break;
        case kFnSign:
          // A zero b counts as positive: sign(-3, 0) is 3.
          v = b >= 0.0 ? std::fabs(a) : -std::fabs(a);
          break;
        case kFnLsqrta:
          // A square root with a straight piece through zero between -b and b. With b = 4, a = 9
          // gives 3, a = -9 gives -3 and a = 1 gives 0.5; at a = 4 both formulas give 2, so the
          // curve has no jump.
          v = a >= b ? std::sqrt(a) : (a < -b ? -std::sqrt(-a) : a / std::sqrt(b));
          break;
        case kFnMod:
          v = FoldModulo(a, b);
          break;
        case kFnMax:
          v = a >= b ? a : b;
          break;
        case kFnMin:
          v = a <= b ? a : b;
          break;
        case kFnSmin:
          v = DataSmoothMin(a, b, SmoothBand(b));
          break;
        case kFnSmax:
          v = DataSmoothMax(a, b, SmoothBand(b));
          break;
        case kFnSabs:
          v = DataSmoothAbs(a, b);
          break;
        default:
          return true;
      }
      break;
    default:
      return true;
  }
  // After an error the node still becomes a constant with the replacement value, so a caller that
  // accepts errors has a complete tree.
  BecomeConstant(node, v);
  return ok;
}

// Folds a one-argument function of a constant; false on an error (message printed).
bool FoldUnary(ExpressionTree* node, int quietLevel) {
  // Functions of one argument keep their operand on the right. So does the last link of a max or
  // min chain, whose value is simply that operand.
  double u = node->right->value;
  const char* name = ExpressionFunctionName(node->index);
  bool ok = true;
  bool talk = quietLevel < 2;
  double v;
  switch (node->index) {
    case kFnSin:
      v = std::sin(u);
      break;
    case kFnCos:
      v = std::cos(u);
      break;
    case kFnTan:
      v = std::tan(u);
      break;
    case kFnAtan:
      v = std::atan(u);
      break;
    case kFnExp:
      v = std::exp(u);
      break;
    case kFnSinh:
      v = std::sinh(u);
      break;
    case kFnCosh:
      v = std::cosh(u);
      break;
    case kFnTanh:
      v = std::tanh(u);
      break;
    case kFnAsinh:
      v = DataAsinh(u);
      break;
    case kFnAcosh:
      v = DataAcosh(u);
      break;
    case kFnFloor:
      v = std::floor(u);
      break;
    case kFnCeil:
      v = std::ceil(u);
      break;
    case kFnRound:
      v = DataRoundNearest(u);
      break;
    case kFnAbs:
    case kFnFabs:
      v = std::fabs(u);
      break;
    case kFnMax:
    case kFnMin:
      v = u;
      break;
    case kFnAsin:
    case kFnAcos:
      if (u > 1.0 || u < -1.0) {
        if (talk) KorFprintf(stderr, "Attempt to compute %s(%lf).\n", name, u);
        ok = false;
        // The message above shows the original value; the result is that of the nearest valid
        // argument, so asin(2) folds to asin(1).
        u = u > 1.0 ? 1.0 : -1.0;
      }
      v = node->index == kFnAsin ? std::asin(u) : std::acos(u);
      break;
    case kFnSqrt:
      if (u < 0.0) {
        if (talk) KorFprintf(stderr, "Attempt to compute sqrt(%lf).\n", u);
        ok = false;
        v = 0.0;
      } else {
        v = std::sqrt(u);
      }
      break;
    case kFnLog:
    case kFnLog10:
      if (u <= 0.0) {
        if (talk) KorFprintf(stderr, "Attempt to compute %s(%lf).\n", name, u);
        ok = false;
        v = -1e30;
      } else {
        v = node->index == kFnLog ? std::log(u) : std::log10(u);
      }
      break;
    case kFnAtanh:
      if (u >= 1.0 || u <= -1.0) {
        if (talk) KorFprintf(stderr, "Attempt to compute atanh(%lf).\n", u);
        ok = false;
        v = u >= 1.0 ? 1e30 : -1e30;
      } else {
        v = DataAtanh(u);
      }
      break;
    default:
      return true;
  }
  BecomeConstant(node, v);
  return ok;
}

// Works from the leaves upward, so constants climb: in "2*3+x" the product becomes 6 before the
// sum is looked at. False means an error below, and the nodes above it are then left as they are.
bool Simplify(ExpressionTree* node, int quietLevel) {
  if (!node) return true;
  bool leftOk = Simplify(node->left, quietLevel);
  bool rightOk = Simplify(node->right, quietLevel);
  // Tested after both sides have been visited, so errors on the right are reported even when the
  // left has failed.
  if (!leftOk || !rightOk) return false;
  ExpressionTree* l = node->left;
  ExpressionTree* r = node->right;
  bool function = node->kind == kExprFunction;
  if (l && r && l->kind == kExprConstant && r->kind == kExprConstant &&
      (IsOperatorKind(node->kind) || (function && IsTwoArgumentFunction(node->index))))
    return FoldBinary(node, quietLevel);
  if (function && !l && r && r->kind == kExprConstant) return FoldUnary(node, quietLevel);
  if (function && !l && r && (node->index == kFnMax || node->index == kFnMin)) {
    // Removes the last link of a chain: max(a, max(b)) becomes max(a, b).
    ReplaceByChild(node, 1);
    return true;
  }
  switch (node->kind) {
    case kExprTimes:
      if (IsConstantNode(r, 1.0))
        ReplaceByChild(node, 0);
      else if (IsConstantNode(l, 1.0))
        ReplaceByChild(node, 1);
      else if (IsConstantNode(l, 0.0) || IsConstantNode(r, 0.0))
        BecomeConstant(node, 0.0);
      break;
    case kExprDivide:
      if (IsConstantNode(r, 1.0))
        ReplaceByChild(node, 0);
      else if (IsConstantNode(l, 0.0))
        BecomeConstant(node, 0.0);
      else if (CompareTrees(l, r) == 0)
        BecomeConstant(node, 1.0);
      break;
    case kExprPower:
      if (IsConstantNode(r, 1.0)) ReplaceByChild(node, 0);
      break;
    case kExprPlus:
      if (IsConstantNode(r, 0.0))
        ReplaceByChild(node, 0);
      else if (IsConstantNode(l, 0.0))
        ReplaceByChild(node, 1);
      break;
    case kExprMinus:
      if (IsConstantNode(r, 0.0))
        ReplaceByChild(node, 0);
      else if (CompareTrees(l, r) == 0)
        BecomeConstant(node, 0.0);
      break;
    default:
      break;
  }
  return true;
}

bool IsSymmetric(const ExpressionTree* node) {
  return node->kind == kExprPlus || node->kind == kExprTimes ||
         (node->kind == kExprFunction && (node->index == kFnMax || node->index == kFnMin));
}

}  // namespace

// Only clears the flag and never sets it, so the caller must start with 1.
void LocalSimplifyTree(ExpressionTree* node, int* errorFlag, int quietLevel) {
  if (!Simplify(node, quietLevel)) *errorFlag = 0;
}

// Returns 0 for equal trees and a positive count of differences otherwise; it gives no ordering.
// Only shape and content count, not brackets or parent links.
int CompareTrees(const ExpressionTree* a, const ExpressionTree* b) {
  if (!a && !b) return 0;
  if (!a || !b) return 1;
  if (a->kind != b->kind) return 1;
  if ((a->kind == kExprFunction || a->kind == kExprVariable) && a->index != b->index) return 1;
  if (a->kind == kExprConstant && !(a->value == b->value)) return 1;
  int differences = CompareTrees(a->left, b->left) + CompareTrees(a->right, b->right);
  // Tries the operands crosswise, so a+b equals b+a. Regrouping is not recognised: (a+b)+c and
  // a+(b+c) differ. Nested symmetric nodes can cost four recursive calls per level.
  if (differences > 0 && IsSymmetric(a))
    return CompareTrees(a->left, b->right) + CompareTrees(a->right, b->left);
  return differences;
}

// Copies the child into the node instead of relinking, so the parent's pointer, or the caller's
// pointer to the root, stays valid. The node keeps its own parent. Without the requested child
// nothing changes.
void ReplaceByChild(ExpressionTree* node, int which) {
  ExpressionTree* child = which == 0 ? node->left : node->right;
  ExpressionTree* other = which == 0 ? node->right : node->left;
  if (!child) return;
  // Must come before the copy, which overwrites both child pointers and would lose the other
  // subtree.
  FreeBinaryTree(other);
  node->kind = child->kind;
  node->lastKind = child->lastKind;
  node->index = child->index;
  node->value = child->value;
  node->arity = child->arity;
  node->bracketed = child->bracketed;
  node->branch = child->branch;
  node->left = child->left;
  node->right = child->right;
  if (node->left) node->left->parent = node;
  if (node->right) node->right->parent = node;
  // Frees the child's record alone, because its subtrees now belong to the node.
  std::free(child);
}
