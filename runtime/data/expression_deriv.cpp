// Symbolic differentiation of expression trees.
#include <cstdlib>

#include "expression_internal.h"
#include "kormessage.h"

namespace {

// Natural logarithm of 10, needed because the slope of log10(u) is u' / (u * ln 10).
constexpr double kLn10 = 2.302585092994046;

using Node = ExpressionTree;

Node* C(double value) { return GetConstantNode(nullptr, value); }
// Operands are copied, not shared, because a derivative must outlive its source: expinitderiv
// frees the old tree as soon as the new one is built.
Node* Copy(const Node* node) { return CopyBinaryTree(node, nullptr); }
Node* Op(int kind, Node* left, Node* right) { return NewOperatorNode(kind, left, right); }
Node* Fn(int function, Node* argument) { return NewFunctionNode(function, nullptr, argument); }
Node* Fn2(int function, Node* a, Node* b) { return NewFunctionNode(function, a, b); }

// Carries the variable and the quiet level through the recursion. D goes back to
// DifferentiateBinaryTree, which hands function nodes to GetFunctionDerivative, and that in turn
// uses the rules below.
struct Differentiator {
  int variable;
  int quietLevel;

  Node* D(const Node* node) const {
    return DifferentiateBinaryTree(node, variable, nullptr, quietLevel);
  }

  // a' * (a >= b) + b' * (a < b): the derivative follows the branch max takes.
  Node* Selected(const Node* node, int firstKind, int secondKind) const {
    // With a single argument max and min just return it, as EvalFunction does, so the slope is
    // that argument's.
    if (!node->left) return D(node->right);
    Node* a = node->left;
    Node* b = node->right;
    // Comparisons evaluate to 1 or 0, so one term survives: max(x, 3) gives 1*1 + 0*0 = 1 at x = 5
    // and 1*0 + 0*1 = 0 at x = 2.
    return Op(kExprPlus, Op(kExprTimes, D(a), Op(firstKind, Copy(a), Copy(b))),
              Op(kExprTimes, D(b), Op(secondKind, Copy(a), Copy(b))));
  }

  // u' * (2 * (u >= 0) - 1)
  Node* AbsRule(const Node* u) const {
    // The factor is 2*1 - 1 = 1 for u >= 0 and 2*0 - 1 = -1 below, so at u = 0 the slope is the
    // one from the right.
    Node* sign =
        Op(kExprMinus, Op(kExprTimes, C(2.0), Op(kExprGreaterEqual, Copy(u), C(0.0))), C(1.0));
    return Op(kExprTimes, D(u), sign);
  }

  Node* Power(const Node* node) const {
    const Node* a = node->left;
    const Node* b = node->right;
    // The exponent's slope is built only to see whether it simplifies to the constant 0, and is
    // then freed; the rules below build their own pieces.
    Node* exponentSlope = D(b);
    int ok = 1;
    LocalSimplifyTree(exponentSlope, &ok, quietLevel);
    bool constantExponent = IsConstantNode(exponentSlope, 0.0);
    FreeBinaryTree(exponentSlope);
    // The general rule contains log(a) and a division by a, so it is kept for exponents that vary.
    // For x^2 at x = -3 the short rule gives (2*1) * (-3)^1 = -6, while log(-3) lies outside its
    // domain.
    if (!constantExponent) {
      // (b' * log(a) + (b * a') / a) * a^b
      Node* sum = Op(kExprPlus, Op(kExprTimes, D(b), Fn(kFnLog, Copy(a))),
                     Op(kExprDivide, Op(kExprTimes, Copy(b), D(a)), Copy(a)));
      return Op(kExprTimes, sum, Op(kExprPower, Copy(a), Copy(b)));
    }
    // (b * a') * a^(b - 1)
    return Op(kExprTimes, Op(kExprTimes, Copy(b), D(a)),
              Op(kExprPower, Copy(a), Op(kExprMinus, Copy(b), C(1.0))));
  }

  // (x < (-1)*k) * ((-1)*sqrt((-1)*x)) + ((abs(x) <= k) * (x/sqrt(k)) + (x > k) * sqrt(x))
  Node* Lsqrta(const Node* node) const {
    // The function is written out as a sum of three pieces, each multiplied by its condition, and
    // differentiated by the general rules. Conditions have slope 0, so the product rule leaves
    // each piece's slope times its condition. The pieces join: at x = k = 4 the middle gives 4/2
    // and the upper one sqrt(4), both 2.
    const Node* x = node->left;
    const Node* k = node->right;
    Node* below = Op(kExprTimes, Op(kExprLess, Copy(x), Op(kExprTimes, C(-1.0), Copy(k))),
                     Op(kExprTimes, C(-1.0), Fn(kFnSqrt, Op(kExprTimes, C(-1.0), Copy(x)))));
    Node* middle = Op(kExprTimes, Op(kExprLessEqual, Fn(kFnAbs, Copy(x)), Copy(k)),
                      Op(kExprDivide, Copy(x), Fn(kFnSqrt, Copy(k))));
    Node* above = Op(kExprTimes, Op(kExprGreater, Copy(x), Copy(k)), Fn(kFnSqrt, Copy(x)));
    Node* piecewise = Op(kExprPlus, below, Op(kExprPlus, middle, above));
    Node* derivative = D(piecewise);
    // The derivative holds copies of whatever it needs from this working tree, so the tree can go.
    FreeBinaryTree(piecewise);
    return derivative;
  }
};

}  // namespace

ExpressionTree* CopyBinaryTree(const ExpressionTree* tree, ExpressionTree* parent) {
  if (!tree) return nullptr;
  ExpressionTree* copy = GetBinaryTreePtr(parent);
  *copy = *tree;
  // The assignment above also copied the source's links, so all three must be replaced or the copy
  // would point into the source tree. Value and remembered branch are kept as copied.
  copy->parent = parent;
  copy->left = CopyBinaryTree(tree->left, copy);
  copy->right = CopyBinaryTree(tree->right, copy);
  return copy;
}

// Builds u' / sqrt(w), where only w depends on the function. acos shares the form of asin, and its
// minus sign is added by GetFunctionDerivative.
ExpressionTree* GetAsinDerivative(ExpressionTree* parent, const ExpressionTree* node, int variable,
                                  int quietLevel) {
  Differentiator d{variable, quietLevel};
  const Node* u = node->right;
  Node* w;
  switch (node->index) {
    case kFnAsin:
    case kFnAcos:
      w = Op(kExprMinus, C(1.0), Op(kExprPower, Copy(u), C(2.0)));
      break;
    case kFnAsinh:
      // Subtracting -1 makes this u^2 + 1.
      w = Op(kExprMinus, Op(kExprPower, Copy(u), C(2.0)), C(-1.0));
      break;
    case kFnAcosh:
      w = Op(kExprMinus, Op(kExprPower, Copy(u), C(2.0)), C(1.0));
      break;
    default:
      KorFprintf(stderr, "Call to GetAsinDerivative with wrong args.\n");
      return GetConstantNode(parent, 0.0);
  }
  Node* result = Op(kExprDivide, d.D(u), Fn(kFnSqrt, w));
  result->parent = parent;
  return result;
}

ExpressionTree* GetFunctionDerivative(const ExpressionTree* node, int variable,
                                      ExpressionTree* parent, int quietLevel) {
  Differentiator d{variable, quietLevel};
  // u is the right child, which is the only argument of a one-argument function and the second of
  // a two-argument one. a is then the first argument, and null for one-argument functions.
  const Node* u = node->right;
  const Node* a = node->left;
  Node* r;
  switch (node->index) {
    case kFnSin:
      r = Op(kExprTimes, d.D(u), Fn(kFnCos, Copy(u)));
      break;
    case kFnCos:
      r = Op(kExprTimes, Op(kExprTimes, C(-1.0), d.D(u)), Fn(kFnSin, Copy(u)));
      break;
    case kFnTan:
      r = Op(kExprDivide, d.D(u), Op(kExprTimes, Fn(kFnCos, Copy(u)), Fn(kFnCos, Copy(u))));
      break;
    case kFnAsin:
    case kFnAsinh:
    case kFnAcosh:
      r = GetAsinDerivative(nullptr, node, variable, quietLevel);
      break;
    case kFnAcos:
      r = Op(kExprTimes, C(-1.0), GetAsinDerivative(nullptr, node, variable, quietLevel));
      break;
    case kFnAtan:
      r = Op(kExprDivide, d.D(u), Op(kExprPlus, C(1.0), Op(kExprPower, Copy(u), C(2.0))));
      break;
    case kFnAtan2: {
      // atan2(a, u) is differentiated as atan(a / u). The quotient is a working tree: the result
      // takes copies, so it is freed here.
      Node* quotient = Op(kExprDivide, Copy(a), Copy(u));
      r = Op(kExprDivide, d.D(quotient),
             Op(kExprPlus, C(1.0), Op(kExprPower, Copy(quotient), C(2.0))));
      FreeBinaryTree(quotient);
      break;
    }
    case kFnAbs:
    case kFnFabs:
      r = d.AbsRule(u);
      break;
    case kFnSabs:
      // The argument of sabs is the left child; the right one is the smoothing parameter and does
      // not enter the rule.
      r = d.AbsRule(a);
      break;
    case kFnSqrt:
      r = Op(kExprDivide, d.D(u), Op(kExprTimes, Fn(kFnSqrt, Copy(u)), C(2.0)));
      break;
    case kFnExp:
      r = Op(kExprTimes, d.D(u), Fn(kFnExp, Copy(u)));
      break;
    case kFnLog:
      r = Op(kExprDivide, d.D(u), Copy(u));
      break;
    case kFnLog10:
      r = Op(kExprDivide, d.D(u), Op(kExprTimes, Copy(u), C(kLn10)));
      break;
    case kFnMax:
    case kFnSmax:
      r = d.Selected(node, kExprGreaterEqual, kExprLess);
      break;
    case kFnMin:
    case kFnSmin:
      // On a tie the slope comes from the second argument, matching EvalFunction, where min
      // returns b when a >= b.
      r = d.Selected(node, kExprLess, kExprGreaterEqual);
      break;
    case kFnSinh:
      r = Op(kExprTimes, d.D(u), Fn(kFnCosh, Copy(u)));
      break;
    case kFnCosh:
      r = Op(kExprTimes, d.D(u), Fn(kFnSinh, Copy(u)));
      break;
    case kFnTanh:
      r = Op(kExprTimes, d.D(u),
             Op(kExprMinus, C(1.0), Op(kExprPower, Fn(kFnTanh, Copy(u)), C(2.0))));
      break;
    case kFnAtanh:
      r = Op(kExprDivide, d.D(u), Op(kExprMinus, C(1.0), Op(kExprPower, Copy(u), C(2.0))));
      break;
    case kFnSign:
      r = Fn2(kFnSign, d.D(a), Copy(u));
      break;
    case kFnLsqrta:
      r = d.Lsqrta(node);
      break;
    case kFnMod:
      r = d.D(a);
      break;
    case kFnFloor:
    case kFnCeil:
    case kFnRound:
      // These are flat between their jumps, so the slope is 0; the jumps themselves leave no trace
      // in the derivative.
      r = C(0.0);
      break;
    default:
      KorFprintf(stderr, "GetFunctionDerivative : Function type not implemented yet (index=%d).\n",
                 node->index);
      r = C(0.0);
      break;
  }
  r->parent = parent;
  return r;
}

// Returns a new tree and leaves the source untouched. The result is not simplified: 2*x gives 0*x
// + 2*1, and callers that want less run LocalSimplifyTree on it.
ExpressionTree* DifferentiateBinaryTree(const ExpressionTree* tree, int variable,
                                        ExpressionTree* parent, int quietLevel) {
  if (!tree) return nullptr;
  Differentiator d{variable, quietLevel};
  const Node* a = tree->left;
  const Node* b = tree->right;
  Node* r;
  switch (tree->kind) {
    case kExprConstant:
      r = C(0.0);
      break;
    case kExprVariable:
      r = C(tree->index == variable ? 1.0 : 0.0);
      break;
    case kExprPlus:
      r = Op(kExprPlus, d.D(a), d.D(b));
      break;
    case kExprMinus:
      r = Op(kExprMinus, d.D(a), d.D(b));
      break;
    case kExprTimes:
      r = Op(kExprPlus, Op(kExprTimes, d.D(a), Copy(b)), Op(kExprTimes, Copy(a), d.D(b)));
      break;
    case kExprDivide:
      r = Op(kExprDivide,
             Op(kExprMinus, Op(kExprTimes, Copy(b), d.D(a)), Op(kExprTimes, Copy(a), d.D(b))),
             Op(kExprPower, Copy(b), C(2.0)));
      break;
    case kExprPower:
      r = d.Power(tree);
      break;
    case kExprFunction:
      r = GetFunctionDerivative(tree, variable, nullptr, quietLevel);
      break;
    default:
      if (tree->kind >= kExprGreater && tree->kind <= kExprOr) {
        // Comparisons and logic are constant between switches, so their slope is 0. The piecewise
        // rules above rely on this.
        r = C(0.0);
        break;
      }
      KorFprintf(stderr, "DifferentiateBinaryTree : tree type (%d) not handled yet.\n", tree->kind);
      r = C(0.0);
      break;
  }
  r->parent = parent;
  return r;
}

// Derivatives are applied one after another: for x^2*y with variables 1 and 2 the expression ends
// up equal to 2*x. A derivation count of 0 leaves the parsed expression as it is.
int expinitderiv(const char* text, int count, char** names, const int* derivationCount,
                 const int* variables) {
  int index = expinitnames(text, count, names, 1);
  if (index < 0) return -1;
  // Every index is checked before the first differentiation, so a refusal only has to free the new
  // expression.
  for (int i = 0; i < *derivationCount; ++i)
    if (variables[i] < 1 || variables[i] > count) {
      KorFprintf(stderr, "The derivation index %d is %d and is out of range [1,%d]", i + 1,
                 variables[i], count);
      expfree(&index);
      return -1;
    }
  ExpressionEntry* entry = &GetExpressionRegistry()->entries[index];
  int quiet = GetExpressionRegistry()->quietLevel;
  for (int i = 0; i < *derivationCount; ++i) {
    ExpressionTree* derivative =
        DifferentiateBinaryTree(entry->tree, variables[i] - 1, nullptr, quiet);
    // The derivative is built from the old tree, so that tree is freed only afterwards. The record
    // of the last evaluation describes the old tree and has to go with it.
    DropExpressionRepeat(entry);
    FreeBinaryTree(entry->tree);
    entry->tree = derivative;
  }
  return index;
}
