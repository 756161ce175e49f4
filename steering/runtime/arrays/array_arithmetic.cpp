// Array arithmetic and reductions: scalar functions per element, element-wise and scalar
// operations, negation, sums, products, extrema, comparison and type conversion.
#include <climits>
#include <cmath>

#include "array_support.h"
#include "nuv_helpers.h"

using namespace nuv_arrays;

namespace {

// A result shaped like a, of the given type, with fresh storage.
bool ShapedLike(NUV_Array* result, NUV_WorkMemory* wm, const NUV_Array& a, int32_t type) {
  // A record without a dims table is begun with 0 dimensions, so no count is passed along with a
  // null pointer. The real ndims is put back afterwards, before TakeValues runs. When Begin fails,
  // neither step happens and callers must not write elements.
  if (!Begin(result, wm, type, a.dims ? a.ndims : 0, a.dims)) return false;
  result->ndims = a.ndims;
  return TakeValues(result, wm);
}

// Integer division and power of Modelica Integers. A zero divisor is reported and gives 0
// (the processor would stop the process); the most negative number divided by -1 wraps.
NUV_int IntDivide(NUV_int a, NUV_int b, NUV_MessageData* md) {
  if (!Check(b != 0, "Integer division by zero in an array operation", md)) return 0;
  if (b == -1) return WrapSub(0, a);
  // C++ division drops the fraction toward zero, so -7 / 2 gives -3. The -1 divisor has to be
  // handled before this line, because the most negative value divided by -1 overflows.
  return a / b;
}

// The power is computed by the same helper the real branches use, and Truncate then brings the
// result back to NUV_int.
NUV_int IntPower(NUV_int a, NUV_int b) { return Truncate(NUV_IntPower(a, b)); }

double Sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

// Picks the element type of the result from the function code and the input type. It relies on the
// numeric order of the codes: the range from NUV_FN_FABS to NUV_FN_SIGN keeps the input type, and
// the range from NUV_FN_SIN to NUV_FN_CEIL turns Integer input into Real. A new code must be
// placed with these ranges in mind.
int32_t ResultTypeOf(int32_t code, int32_t inputType) {
  // Tested before the ranges so that neither can claim it: floor yields Integers even for Real
  // input.
  if (code == NUV_FN_FLOOR) return NUV_TYPE_INT;
  if (code >= NUV_FN_FABS && code <= NUV_FN_SIGN) return inputType;
  if (code >= NUV_FN_SIN && code <= NUV_FN_CEIL && inputType == NUV_TYPE_INT) return NUV_TYPE_REAL;
  return inputType;
}

}  // namespace

// Shapes the result first and only then rejects unsuitable types, so a rejected call still returns
// the record with its shape set, but with no elements computed. The value branches below depend on
// ResultTypeOf, which decides whether intValues or realValues is the storage to write.
NUV_Array* ApplyScalarFuncOnArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                                  NUV_Array a, int32_t code) {
  const int32_t type = ResultTypeOf(code, a.valueType);
  const bool stored = ShapedLike(result, wm, a, type);
  const int32_t n = ArrayElementCount(a);
  if (a.valueType == NUV_TYPE_STRING) {
    if (code == NUV_FN_FABS)
      NUV_AssertMessage(0, "ApplyScalarFuncOnArray: fabs() needs real values.", md);
    if (code == NUV_FN_ABS)
      NUV_AssertMessage(0, "ApplyScalarFuncOnArray: abs() needs int values.", md);
    return result;
  }
  if (code == NUV_FN_FABS && a.valueType == NUV_TYPE_INT) {
    NUV_AssertMessage(0, "ApplyScalarFuncOnArray: fabs() needs real values.", md);
    return result;
  }
  // The abs branch in the loop reads a.intValues directly, so a Real array has to be turned away
  // here.
  if (code == NUV_FN_ABS && a.valueType == NUV_TYPE_REAL) {
    NUV_AssertMessage(0, "ApplyScalarFuncOnArray: abs() needs int values.", md);
    return result;
  }
  // The switch below treats its default label as ceil, so codes outside the known range must be
  // dropped before the loop.
  if (!stored || !HasValues(a) || code < NUV_FN_FABS || code > NUV_FN_CEIL) return result;
  for (int32_t i = 0; i < n; ++i) {
    // RealAt reads either numeric type as a double, which lets sin, sqrt and the others accept
    // Integer arrays.
    const double x = RealAt(a, i);
    if (code == NUV_FN_ABS) {
      // Works on the Integer itself rather than on x, so no value passes through a double. -5
      // gives 5, while the most negative number wraps back to itself.
      const NUV_int v = a.intValues[i];
      result->intValues[i] = v < 0 ? WrapSub(0, v) : v;
      continue;
    }
    if (code == NUV_FN_SIGN) {
      // Sign keeps the input type, so type also tells which storage of a may be read.
      if (type == NUV_TYPE_INT) {
        result->intValues[i] = a.intValues[i] > 0 ? 1 : (a.intValues[i] < 0 ? -1 : 0);
      } else {
        result->realValues[i] = Sign(x);  // NaN gives 0.0
      }
      continue;
    }
    if (code == NUV_FN_FLOOR) {
      // floor has already rounded downward, so Truncate only changes the type: -2.5 becomes -3.0
      // and then -3.
      result->intValues[i] = Truncate(std::floor(x));
      continue;
    }
    double y;
    switch (code) {
      case NUV_FN_FABS:
        y = std::fabs(x);
        break;
      case NUV_FN_SIN:
        y = std::sin(x);
        break;
      case NUV_FN_COS:
        y = std::cos(x);
        break;
      case NUV_FN_TAN:
        y = std::tan(x);
        break;
      case NUV_FN_ASIN:
        // A NaN fails both comparisons and is reported too. The continue belongs to the for loop,
        // not the switch, so when Check returns false this element is skipped without a write and
        // the next one is processed.
        if (!Check(x >= -1.0 && x <= 1.0,
                   "ApplyScalarFuncOnArray: asin(x) x is not valid (-1<=x<=1).", md))
          continue;
        y = std::asin(x);
        break;
      case NUV_FN_ACOS:
        if (!Check(x >= -1.0 && x <= 1.0,
                   "ApplyScalarFuncOnArray: acos(x) x is not valid (-1<=x<=1).", md))
          continue;
        y = std::acos(x);
        break;
      case NUV_FN_ATAN:
        y = std::atan(x);
        break;
      case NUV_FN_SINH:
        y = std::sinh(x);
        break;
      case NUV_FN_COSH:
        y = std::cosh(x);
        break;
      case NUV_FN_TANH:
        y = std::tanh(x);
        break;
      case NUV_FN_EXP:
        y = std::exp(x);
        break;
      case NUV_FN_LOG:
        y = std::log(x);
        break;
      case NUV_FN_LOG10:
        y = std::log10(x);
        break;
      case NUV_FN_SQRT:
        // Written as x >= 0.0 so that NaN fails the test, while -0.0 passes.
        if (!Check(x >= 0.0, "ApplyScalarFuncOnArray: sqrt(x) x is not valid (x>=0).", md))
          continue;
        y = std::sqrt(x);
        break;
      default:
        y = std::ceil(x);
        break;
    }
    result->realValues[i] = y;
  }
  return result;
}

// Returns 1 for operators other than add and subtract without looking at the arrays. For those
// two, it returns the outcome of the shape check.
int32_t CheckAddSubArrays(NUV_MessageData* md, int32_t op, NUV_Array a, NUV_Array b) {
  if (op != NUV_OP_ADD && op != NUV_OP_SUB) return 1;
  // Both dims pointers are tested before SameArraySizes is called, and the rank is compared first.
  const bool fits = a.ndims == b.ndims && a.dims && b.dims && SameArraySizes(a, b);
  return Check(fits,
               op == NUV_OP_ADD ? "Add of arrays needs matching arguments (size, type)"
                                : "Subtract of arrays needs matching arguments (size, type)",
               md);
}

NUV_Array* ArrayElementwiseOp(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                              int32_t op, NUV_Array a, NUV_Array b) {
  // A Real operand decides the result: Integer a with Real b takes b's shape and type, and two
  // Integer arrays give an Integer result. The reference is to a by-value parameter, so filling
  // *result leaves it intact even if result points to the caller's own operand record.
  const NUV_Array& shape = a.valueType == NUV_TYPE_REAL ? a : b;
  const bool stored = ShapedLike(result, wm, shape, shape.valueType);
  // The return value is not used: if a mismatch is reported and control comes back, the loop still
  // runs over the elements both operands have.
  CheckAddSubArrays(md, op, a, b);
  if (!stored || op < NUV_OP_ADD || op > NUV_OP_POW) return result;
  // Operands of different element counts are read only as far as both, and the result, reach.
  int32_t n = ArrayElementCount(a);
  if (ArrayElementCount(b) < n) n = ArrayElementCount(b);
  // With 6 elements in a, 4 in b and a result shaped like a, n becomes 4 and the last two result
  // elements are not written.
  if (ArrayElementCount(*result) < n) n = ArrayElementCount(*result);
  for (int32_t i = 0; i < n; ++i) {
    // Two Integer arrays are combined in Integer arithmetic, so 7 / 2 gives 3 here, whereas
    // ArrayIntScalarOp gives 3.5 for an Integer array divided by an Integer scalar.
    if (result->valueType == NUV_TYPE_INT) {
      const NUV_int x = IntAt(a, i), y = IntAt(b, i);
      NUV_int r = 0;
      switch (op) {
        case NUV_OP_ADD:
          r = WrapAdd(x, y);
          break;
        case NUV_OP_SUB:
          r = WrapSub(x, y);
          break;
        case NUV_OP_MUL:
          r = WrapMul(x, y);
          break;
        case NUV_OP_DIV:
          // After a zero divisor is reported, the element becomes 0 and the loop goes on.
          r = IntDivide(x, y, md);
          break;
        default:
          r = IntPower(x, y);
          break;
      }
      result->intValues[i] = r;
    } else {
      const double x = RealAt(a, i), y = RealAt(b, i);
      double r;
      switch (op) {
        case NUV_OP_ADD:
          r = x + y;
          break;
        case NUV_OP_SUB:
          r = x - y;
          break;
        case NUV_OP_MUL:
          r = x * y;
          break;
        case NUV_OP_DIV:
          r = x / y;
          break;
        default:
          // An Integer b keeps its exponent as an Integer and uses NUV_IntPower; a Real exponent
          // needs std::pow.
          r = b.valueType == NUV_TYPE_INT ? NUV_IntPower(x, IntAt(b, i)) : std::pow(x, y);
          break;
      }
      result->realValues[i] = r;
    }
  }
  return result;
}

NUV_Array* AddArrays(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                     NUV_Array b) {
  return ArrayElementwiseOp(result, md, wm, NUV_OP_ADD, a, b);
}

NUV_Array* SubtractArrays(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                          NUV_Array b) {
  return ArrayElementwiseOp(result, md, wm, NUV_OP_SUB, a, b);
}

NUV_Array* ArrayOperation(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                          NUV_Array b, int32_t op) {
  return ArrayElementwiseOp(result, md, wm, op, a, b);
}

// A nonzero scalarFirst puts s on the left of the operator. Subtraction, division and power look
// at it; addition and multiplication give the same value either way. For a = {1, 2} and s = 10,
// subtraction gives {9, 8} with the scalar first and {-9, -8} otherwise.
NUV_Array* ArrayIntScalarOp(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, int32_t op,
                            NUV_Array a, NUV_int s, int32_t scalarFirst) {
  // Dividing an Integer array gives a Real result. The Integer branch below must therefore write
  // realValues for division and intValues for the other operators.
  const int32_t type =
      op == NUV_OP_DIV && a.valueType == NUV_TYPE_INT ? NUV_TYPE_REAL : a.valueType;
  const bool stored = ShapedLike(result, wm, a, type);
  const int32_t n = ArrayElementCount(a);
  if (a.valueType == NUV_TYPE_STRING) {
    // An array without elements is returned without a message, since there is nothing to scale.
    if (op >= NUV_OP_ADD && op <= NUV_OP_POW && n > 0) {
      NUV_AssertMessage(0, "Scale operation needs a compatible array type", md);
    }
    return result;
  }
  if (!stored || !HasValues(a) || op < NUV_OP_ADD || op > NUV_OP_POW) return result;
  const double d = s;
  for (int32_t i = 0; i < n; ++i) {
    if (a.valueType == NUV_TYPE_INT) {
      const NUV_int x = a.intValues[i];
      switch (op) {
        case NUV_OP_ADD:
          result->intValues[i] = WrapAdd(x, s);
          break;
        case NUV_OP_SUB:
          result->intValues[i] = scalarFirst ? WrapSub(s, x) : WrapSub(x, s);
          break;
        case NUV_OP_MUL:
          result->intValues[i] = WrapMul(x, s);
          break;
        case NUV_OP_DIV:
          // d is a double, so the division is done in Real arithmetic: x = 7 and s = 2 give 3.5.
          // IntDivide and its zero check are not involved.
          result->realValues[i] = scalarFirst ? d / x : x / d;
          break;
        default:
          result->intValues[i] = scalarFirst ? IntPower(s, x) : IntPower(x, s);
          break;
      }
    } else {
      const double x = a.realValues[i];
      double r;
      switch (op) {
        case NUV_OP_ADD:
          r = d + x;
          break;
        case NUV_OP_SUB:
          r = scalarFirst ? d - x : x - d;
          break;
        case NUV_OP_MUL:
          r = d * x;
          break;
        case NUV_OP_DIV:
          r = scalarFirst ? d / x : x / d;
          break;
        default:
          // With the scalar first, the array element is a Real exponent and needs std::pow.
          // Otherwise the exponent is the Integer s, passed on unconverted rather than as d.
          r = scalarFirst ? std::pow(d, x) : NUV_IntPower(x, s);
          break;
      }
      result->realValues[i] = r;
    }
  }
  return result;
}

// The Real counterpart of ArrayIntScalarOp, with the same meaning of scalarFirst. Integer arrays
// also give a Real result, so the loop writes realValues whatever the numeric input type.
NUV_Array* ArrayRealScalarOp(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, int32_t op,
                             NUV_Array a, NUV_real s, int32_t scalarFirst) {
  const int32_t type = a.valueType == NUV_TYPE_STRING ? NUV_TYPE_STRING : NUV_TYPE_REAL;
  const bool stored = ShapedLike(result, wm, a, type);
  const int32_t n = ArrayElementCount(a);
  if (a.valueType == NUV_TYPE_STRING) {
    if (op >= NUV_OP_ADD && op <= NUV_OP_POW && n > 0) {
      NUV_AssertMessage(0, "Scale operation needs a compatible array type", md);
    }
    return result;
  }
  if (!stored || !HasValues(a) || op < NUV_OP_ADD || op > NUV_OP_POW) return result;
  for (int32_t i = 0; i < n; ++i) {
    const double x = RealAt(a, i);
    double r;
    switch (op) {
      case NUV_OP_ADD:
        r = x + s;
        break;
      case NUV_OP_SUB:
        r = scalarFirst ? s - x : x - s;
        break;
      case NUV_OP_MUL:
        r = x * s;
        break;
      case NUV_OP_DIV:
        r = scalarFirst ? s / x : x / s;
        break;
      default:
        // The exponent is an Integer in just one case: the scalar is the base and the array holds
        // Integers. That case uses NUV_IntPower; the others go through std::pow.
        if (a.valueType == NUV_TYPE_REAL) {
          r = scalarFirst ? std::pow(s, x) : std::pow(x, s);
        } else {
          r = scalarFirst ? NUV_IntPower(s, a.intValues[i]) : std::pow(x, s);
        }
        break;
    }
    result->realValues[i] = r;
  }
  return result;
}

NUV_Array* MultiplyArrayByInt(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                              NUV_Array a, NUV_int s) {
  return ArrayIntScalarOp(result, md, wm, NUV_OP_MUL, a, s, 0);
}

// The trailing 0 makes s the divisor, so this is a / s. An Integer array comes back as Real.
NUV_Array* DivideArrayByInt(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                            NUV_int s) {
  return ArrayIntScalarOp(result, md, wm, NUV_OP_DIV, a, s, 0);
}

NUV_Array* MultiplyArrayByReal(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                               NUV_Array a, NUV_real s) {
  return ArrayRealScalarOp(result, md, wm, NUV_OP_MUL, a, s, 0);
}

NUV_Array* DivideArrayByReal(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array a, NUV_real s) {
  return ArrayRealScalarOp(result, md, wm, NUV_OP_DIV, a, s, 0);
}

NUV_Array* NegateArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a) {
  if (!ShapedLike(result, wm, a, a.valueType) || !HasValues(a)) return result;
  const int32_t n = ArrayElementCount(a);
  for (int32_t i = 0; i < n; ++i) {
    if (a.valueType == NUV_TYPE_INT) {
      // Wrapping subtraction avoids signed overflow for the most negative number, which stays as
      // it is.
      result->intValues[i] = WrapSub(0, a.intValues[i]);
    } else {
      result->realValues[i] = -a.realValues[i];  // flips the sign: 0.0 becomes -0.0
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Reductions: each reads the storage of its own type.

namespace {

// start combined with the elements in element order.
template <class T, class Op>
T Fold(const T* values, int32_t n, T start, Op op) {
  // Missing storage or a count of 0 skips the loop, and start is returned unchanged. Callers
  // therefore pass the neutral element of their operation.
  for (int32_t i = 0; values && i < n; ++i) start = op(start, values[i]);
  return start;
}

double Plus(double a, double b) { return a + b; }
double Times(double a, double b) { return a * b; }

}  // namespace

NUV_int SumIntArray(NUV_Array a) {
  return Fold(a.intValues, ArrayElementCount(a), NUV_int{0}, WrapAdd);
}
NUV_real SumRealArray(NUV_Array a) { return Fold(a.realValues, ArrayElementCount(a), 0.0, Plus); }
// Starts from 1, so an empty array has product 1. {2, 3, 4} runs through 2, 6 and 24, with
// wrapping on overflow.
NUV_int ProductIntArray(NUV_Array a) {
  return Fold(a.intValues, ArrayElementCount(a), NUV_int{1}, WrapMul);
}
NUV_real ProductRealArray(NUV_Array a) {
  return Fold(a.realValues, ArrayElementCount(a), 1.0, Times);
}

namespace {

// Extrema keep the earlier element on ties (a later NaN is never taken); an array without
// elements gives 0.
template <class T, class Better>
T Extremum(const T* values, int32_t n, Better better) {
  if (!values || n <= 0) return T{0};
  // A NaN in the first place stays to the end, because comparisons with it are false.
  T m = values[0];
  // The comparison must be strict to keep the earlier element: the maximum of {-0.0, 0.0} is -0.0,
  // as 0.0 > -0.0 is false.
  for (int32_t i = 1; i < n; ++i) m = better(values[i], m) ? values[i] : m;
  return m;
}

bool Greater(double a, double b) { return a > b; }
bool Less(double a, double b) { return a < b; }

}  // namespace

NUV_int MaxIntArray(NUV_Array a) { return Extremum(a.intValues, ArrayElementCount(a), Greater); }
NUV_int MinIntArray(NUV_Array a) { return Extremum(a.intValues, ArrayElementCount(a), Less); }
NUV_real MaxRealArray(NUV_Array a) { return Extremum(a.realValues, ArrayElementCount(a), Greater); }
NUV_real MinRealArray(NUV_Array a) { return Extremum(a.realValues, ArrayElementCount(a), Less); }

// If the size check reports an error and control returns, the first element is still given for a
// longer array, and 0 for an array without elements or Integer storage.
NUV_int ScalarIntArray(NUV_MessageData* md, NUV_Array a) {
  const int32_t n = ArrayElementCount(a);
  Check(n == 1, "The argument 1 of function \"scalar\" has to be a simple value.", md);
  return n >= 1 && a.intValues ? a.intValues[0] : 0;
}

NUV_real ScalarRealArray(NUV_MessageData* md, NUV_Array a) {
  const int32_t n = ArrayElementCount(a);
  Check(n == 1, "The argument 1 of function \"scalar\" has to be a simple value.", md);
  return n >= 1 && a.realValues ? a.realValues[0] : 0.0;
}

int32_t ArrayCompare(NUV_MessageData* md, NUV_Array a, NUV_Array b, int32_t op) {
  // Indexed by op - NUV_CMP_GT, so the entries must stay in the order of the operator codes up to
  // NUV_CMP_UNKNOWN.
  static const char* const kUnsupported[] = {
      "ArrayCompare: Operator \">\" is not supported for arrays.",
      "ArrayCompare: Operator \"<\" is not supported for arrays.",
      "ArrayCompare: Operator \">=\" is not supported for arrays.",
      "ArrayCompare: Operator \"<=\" is not supported for arrays.",
      "ArrayCompare: Operator \"Unknown\" is not supported for arrays."};
  if (op >= NUV_CMP_GT && op <= NUV_CMP_UNKNOWN) {
    NUV_AssertMessage(0, kUnsupported[op - NUV_CMP_GT], md);
    return 0;
  }
  // Codes that are neither listed above nor equality tests give 0 without a message.
  if (op != NUV_CMP_EQ && op != NUV_CMP_NE) return 0;
  // Sizes are settled first: when they differ the loop never starts, so b is not read with an
  // index counted from a.
  bool equal = SameArraySizes(a, b) != 0;
  const bool texts = a.valueType == NUV_TYPE_STRING || b.valueType == NUV_TYPE_STRING;
  const int32_t n = ArrayElementCount(a);
  for (int32_t i = 0; equal && !texts && i < n; ++i) {
    // Two Integer arrays are compared as Integers; a mixed pair is compared as Real, so 2 equals
    // 2.0. A NaN differs from everything, itself included, which makes the arrays unequal. The
    // loop ends at the first difference.
    if (a.valueType == NUV_TYPE_INT && b.valueType == NUV_TYPE_INT) {
      equal = IntAt(a, i) == IntAt(b, i);
    } else {
      equal = RealAt(a, i) == RealAt(b, i);
    }
  }
  return op == NUV_CMP_EQ ? equal : !equal;
}

// Converts between Integer and Real into fresh storage; in the remaining cases the input record is
// handed back. A caller must therefore not assume that the result has storage of its own.
NUV_Array* CastArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                     int32_t type) {
  const bool toNumber = type == NUV_TYPE_INT || type == NUV_TYPE_REAL;
  if ((toNumber && a.valueType == NUV_TYPE_STRING) || type == NUV_TYPE_STRING) {
    NUV_AssertMessage(0, "CastArray():Cast string is not supported.", md);
  }
  // Also reached after the string message above, if that call returns. Because the storage is
  // shared, writing elements through the result changes a's elements as well.
  if (!toNumber || a.valueType == type || a.valueType == NUV_TYPE_STRING) {
    *result = a;  // the same record, sharing a's storage
    return result;
  }
  // From here on the conversion is Integer to Real or Real to Integer, since equal types and
  // strings have already returned.
  if (!ShapedLike(result, wm, a, type)) return result;
  const int32_t n = ArrayElementCount(a);
  for (int32_t i = 0; i < n; ++i) {
    if (type == NUV_TYPE_INT) {
      result->intValues[i] = IntAt(a, i);
    } else {
      result->realValues[i] = RealAt(a, i);
    }
  }
  return result;
}
