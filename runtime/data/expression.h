// The expression language: formula texts such as "2*x+sin(y)^2" parsed into trees, kept
// in the ExpressionRegistry of the current GlobalSystem under an integer index, evaluated
// with branch memory for the discontinuity protocol, and differentiated symbolically.
//
// Typical use by a submodel at initialisation and at every evaluation:
//
//     char* names[] = {x, y};                 // caller's own texts (blanks are removed)
//     int e = expinit("2*x+sin(y)^2", 2, names);
//     double value;
//     if (e >= 0 && expeval(&e, values, &value)) ...
//     int variable = 1;                        // 1-based
//     expevald(&e, &variable, values, &slope);
//
// Library entry points take their arguments by address (expeval, expevald, ...); the
// parser and evaluation internals are plain C++ functions. All messages go to the error
// stream through KorFprintf.
#pragma once

#include <cstdint>
#include <cstdio>

#include "properties.h"

struct GlobalSystem;

// Node kinds (printed in some messages).
enum ExpressionNodeKind : int32_t {
  kExprNoToken = 0,
  kExprFunction = 1,
  kExprVariable = 2,
  kExprConstant = 3,
  kExprOpenBracket = 4,
  kExprCloseBracket = 5,
  kExprPlus = 6,
  kExprMinus = 7,
  kExprTimes = 8,
  kExprDivide = 9,
  kExprPower = 10,
  kExprComma = 11,
  kExprGreater = 12,
  kExprGreaterEqual = 13,
  kExprLess = 14,
  kExprLessEqual = 15,
  kExprEqual = 16,
  kExprNotEqual = 17,
  kExprAnd = 18,
  kExprOr = 19,
  kExprNot = 20,
};

// Function indexes of the function table (names matched without regard to case).
enum ExpressionFunction : int32_t {
  kFnSin,
  kFnCos,
  kFnTan,
  kFnAsin,
  kFnAcos,
  kFnAtan,
  kFnAtan2,
  kFnAbs,
  kFnFabs,
  kFnSqrt,
  kFnExp,
  kFnLog,
  kFnLog10,
  kFnMax,
  kFnMin,
  kFnSinh,
  kFnCosh,
  kFnTanh,
  kFnAsinh,
  kFnAcosh,
  kFnAtanh,
  kFnSign,
  kFnLsqrta,
  kFnMod,
  kFnFloor,
  kFnCeil,
  kFnRound,
  kFnSmin,
  kFnSmax,
  kFnSabs,
  kExpressionFunctionCount
};

struct ExpressionTree {
  int32_t kind;       // ExpressionNodeKind
  int32_t lastKind;   // parsing only: kind of the token read last (2 after a group)
  int32_t index;      // variable: 0-based name position; function: function index; else -1
  double value;       // constant: its value; floor/ceil/round/mod: the held result
  int32_t arity;      // function nodes from a function token: 1, 2 or -1; else -1
  int32_t bracketed;  // root of a bracketed group: later operators never descend into it
  int32_t branch;     // branch remembered for discontinuity handling
  ExpressionTree* left;
  ExpressionTree* right;  // also the argument of a one-argument function
  ExpressionTree* parent;
};

struct ExpressionRepeat;

struct ExpressionEntry {
  int32_t variableCount;
  char** variableNames;
  int32_t handleDisc;                  // 1 at creation
  ExpressionTree* tree;                // null marks a free slot
  ExpressionTree** firstDerivatives;   // n trees by variable, made on first use
  ExpressionTree** secondDerivatives;  // packed upper triangle, n(n+1)/2 trees
  // The last evaluation of a tree that only compares and adds or multiplies, with what
  // it was asked; made at the first evaluation (repeatable -1: another tree) and dropped
  // with the tree.
  int32_t repeatable;
  ExpressionRepeat* repeat;
};

struct ExpressionRegistry {
  int32_t count;
  ExpressionEntry* entries;
  int32_t quietLevel;  // 0, 1 or 2
};

// --- Numeric global parameters seen by the parser ---------------------------------------
// A name that is neither a variable, a function nor pi is looked up among the numeric
// global parameters of the current system: a parameter with a value becomes a constant
// holding that value (read at parse time); one without a value refuses the text.
//
// Until SetExpressionGlobalParams is called the parser sees no global parameters. The
// global-parameter module installs its three functions once, for example
//
//     SetExpressionGlobalParams(
//         [](int* n) -> const char* const* { return GetNumericGlobalParamNames(n); },
//         [](int* n) -> const double* { return GetNumericGlobalParamValues(n); },
//         IsNumericGlobalParamSet);
//
// names: the array of names of the current system and their number; values: their
// present values in the same order; isSet: 1 when the 0-based parameter has a value.
// Passing null for all three restores the default.
using GlobalParamNamesFunction = const char* const* (*)(int* count);
using GlobalParamValuesFunction = const double* (*)(int* count);
using GlobalParamIsSetFunction = int (*)(int index);
void SetExpressionGlobalParams(GlobalParamNamesFunction names, GlobalParamValuesFunction values,
                               GlobalParamIsSetFunction isSet);

// --- Parser and registry ------------------------------------------------------------------
// The registry of the current system (made on first use in its "BINARYTREE" slot). Every
// evaluation asks for it, so the read of the existing one is inline; MakeExpressionRegistry
// takes the other cases.
extern int expressionRegistrySlot;  // property number of "BINARYTREE", asked once per process
ExpressionRegistry* MakeExpressionRegistry();
inline ExpressionRegistry* GetExpressionRegistry() {
  if (void* registry = KorCurrentPropertyRecord(expressionRegistrySlot))
    return static_cast<ExpressionRegistry*>(registry);
  return MakeExpressionRegistry();
}
// Index of the new expression, or -1 after messages. Names are validated (blanks removed
// from the caller's texts in place).
int expinit(const char* text, int count, char** names);
int expinitnames(const char* text, int count, char** names, int checkNames);
// A non-zero quiet flag suppresses the messages that carry a caret.
int expinitquiet(GlobalSystem* system, const char* text, int count, char** names, int quiet);
int CheckExpression(const char* text, int count, char** names, int checkNames, int quiet);
// Tree of a blank-free text, or null.
ExpressionTree* BuildTree(int quiet, const char* text, int count, char** names);
int expfree(const int* index);
void BeQuiet(int flag);

ExpressionTree* GetBinaryTreePtr(ExpressionTree* parent);
ExpressionTree* GetConstantNode(ExpressionTree* parent, double value);
ExpressionTree* GetFunctionNode(ExpressionTree* parent, int function);
void FreeBinaryTree(ExpressionTree* node);
// One bottom-up simplification pass; clears *errorFlag on an error.
void LocalSimplifyTree(ExpressionTree* node, int* errorFlag, int quietLevel);
// 0 when equal, else a positive count of differences.
int CompareTrees(const ExpressionTree* a, const ExpressionTree* b);
// node takes the place of its left (0) or right (1) child.
void ReplaceByChild(ExpressionTree* node, int which);
int IsOperatorKind(int kind);
const char* ExpressionFunctionName(int function);
int ExpressionFunctionArity(int function);

// --- Evaluation ----------------------------------------------------------------------------
// 1, or 0 after an evaluation error or for an invalid index (result then not written).
int expeval(const int* index, const double* values, double* result);
// The value; an invalid index stops the run.
double EvaluateExpression(int index, const double* values);
int exphandledisc(const int* index, const int* flag);
int expsetquieteval(const int* level);
int expgetquieteval();
// First derivative by the 1-based variable; second derivative by two 1-based variables.
int expevald(const int* index, const int* variable, const double* values, double* result);
int expevald2(const int* index, const int* variables, const double* values, double* result);
// Integer exponent of a unit expression for one base dimension.
int EvaluateUnitPowers(int index, const int* exponents, int* result);
double EvaluateTree(ExpressionTree* node, const double* values, int* errorFlag, int* changed,
                    int quietLevel, int handling);
int LocalEvaluateUnitPowers(const ExpressionTree* node, const int* exponents, int* errorFlag);
int PrintExpressionVariables(const ExpressionEntry* entry, const double* values, FILE* stream);

// --- Symbolic differentiation -------------------------------------------------------------
// New tree: the derivative by the 0-based variable, hung under parent.
ExpressionTree* DifferentiateBinaryTree(const ExpressionTree* tree, int variable,
                                        ExpressionTree* parent, int quietLevel);
ExpressionTree* GetFunctionDerivative(const ExpressionTree* node, int variable,
                                      ExpressionTree* parent, int quietLevel);
ExpressionTree* GetAsinDerivative(ExpressionTree* parent, const ExpressionTree* node, int variable,
                                  int quietLevel);
ExpressionTree* CopyBinaryTree(const ExpressionTree* tree, ExpressionTree* parent);
// An expression replaced by its derivative by each listed 1-based variable in turn.
int expinitderiv(const char* text, int count, char** names, const int* derivationCount,
                 const int* variables);
