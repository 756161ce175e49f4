// Matrix and vector functions: products, cross and skew, transpose, symmetric, identity and
// diagonal matrices, matrix and vector views, promotion and sizes.
//
// After a failed shape check the result keeps the shape it would have had where the operands
// give it, with zeroed values: the operands are not read beyond their sizes.
#include <cstring>

#include "array_support.h"

using namespace nuv_arrays;

namespace {

// Products are Real when the first operand is Real, else of the second operand's type.
int32_t ProductType(const NUV_Array& first, const NUV_Array& second) {
  return first.valueType == NUV_TYPE_REAL ? NUV_TYPE_REAL : second.valueType;
}

// Raises negative sizes to 0 and returns true only when both dims and values were obtained, so
// callers may write elements right after it.
bool Matrix(NUV_Array* result, NUV_WorkMemory* wm, int32_t type, int32_t rows, int32_t columns) {
  const int32_t sizes[2] = {rows > 0 ? rows : 0, columns > 0 ? columns : 0};
  return Begin(result, wm, type, 2, sizes) && TakeValues(result, wm);
}

// Unlike the helper of the same name among the constructors, this one also requests storage for a
// size of 0 and can return true for an empty vector. Loops over the elements then have nothing to
// do.
bool Vector(NUV_Array* result, NUV_WorkMemory* wm, int32_t type, int32_t n) {
  const int32_t size = n > 0 ? n : 0;
  return Begin(result, wm, type, 1, &size) && TakeValues(result, wm);
}

// Writes element i of a fresh Integer or Real result from a Real value or an Integer value.
void Put(NUV_Array* r, int64_t i, double real, NUV_int integer) {
  // The type of the result decides which of the two values is used; callers compute both. Other
  // types are left unwritten.
  if (r->valueType == NUV_TYPE_REAL) {
    r->realValues[i] = real;
  } else if (r->valueType == NUV_TYPE_INT) {
    r->intValues[i] = integer;
  }
}

// sum over k of a(i*as + k*ak) * b(j*bs + k*bk), in Integers or in Reals.
void Dot(NUV_Array* r, int64_t at, const NUV_Array& a, int64_t a0, int64_t ak, const NUV_Array& b,
         int64_t b0, int64_t bk, int32_t n) {
  if (r->valueType == NUV_TYPE_INT) {
    // Integer sums go through WrapMul and WrapAdd because plain signed overflow would be undefined
    // in C++. With n = 0 the sum stays 0.
    NUV_int sum = 0;
    for (int32_t k = 0; k < n; ++k) {
      sum = WrapAdd(sum, WrapMul(IntAt(a, static_cast<int32_t>(a0 + k * ak)),
                                 IntAt(b, static_cast<int32_t>(b0 + k * bk))));
    }
    r->intValues[at] = sum;
  } else if (r->valueType == NUV_TYPE_REAL) {
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) {
      sum += RealAt(a, static_cast<int32_t>(a0 + k * ak)) *
             RealAt(b, static_cast<int32_t>(b0 + k * bk));
    }
    r->realValues[at] = sum;
  }
}

}  // namespace

// Each result element is one Dot of a row of a, stride 1, with a column of b, stride n. For 2x3
// times 3x4, element (1, 2) is stored at 1 * 4 + 2 = 6 and combines a[3], a[4], a[5] with b[2],
// b[6], b[10].
NUV_Array* MatrixMultiply(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                          NUV_Array b) {
  const bool matrices = Check(a.ndims == 2 && b.ndims == 2 && a.dims && b.dims,
                              "Matrix multiply requires that both operands are a matrix", md);
  // The sizes are compared only once both operands are known to be matrices, since dims[1] does
  // not exist otherwise.
  const bool inner =
      matrices && Check(b.dims[0] == a.dims[1],
                        "Matrix multiply requires that inner dimensions of operands match", md);
  const int32_t m = DimOf(a, 0), n = DimOf(b, 1), k = DimOf(a, 1);
  // The result is shaped before the outcome of the size check is used, so a mismatch still returns
  // an m by n record.
  if (!Matrix(result, wm, ProductType(a, b), m, n) || !inner) return result;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j)
      Dot(result, static_cast<int64_t>(i) * n + j, a, static_cast<int64_t>(i) * k, 1, b, j, n, k);
  return result;
}

NUV_Array* MatrixTimesVector(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array a, NUV_Array v) {
  bool ok = Check(a.ndims == 2 && a.dims,
                  "Matrix times vector requires that the first operand is a matrix", md);
  // Check stands before ok in the expression so that a wrong second operand is reported even if
  // the first was already wrong.
  ok = Check(v.ndims == 1 && v.dims,
             "Matrix times vector requires that the second operand is a vector", md) &&
       ok;
  // Here ok comes first: both dims arrays must be known to exist before they are read.
  ok = ok && Check(v.dims[0] == a.dims[1], "Matrix times vector requires: a1[j,k] a2[k]", md);
  const int32_t m = DimOf(a, 0), k = DimOf(a, 1);
  if (!Vector(result, wm, ProductType(a, v), m) || !ok) return result;
  // Row i starts at i * k and its elements are adjacent; v is read from 0 with stride 1.
  for (int32_t i = 0; i < m; ++i) Dot(result, i, a, static_cast<int64_t>(i) * k, 1, v, 0, 1, k);
  return result;
}

// Treats v as a row and combines it with every column of a, giving one element per column.
NUV_Array* VectorTimesMatrix(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array v, NUV_Array a) {
  bool ok = Check(v.ndims == 1 && v.dims,
                  "Vector times matrix requires that the first operand is a vector", md);
  ok = Check(a.ndims == 2 && a.dims,
             "Vector times matrix requires that the second operand is a matrix", md) &&
       ok;
  ok = ok && Check(a.dims[0] == v.dims[0], "Vector times matrix requires: a1[k] a2[k, j]", md);
  const int32_t k = DimOf(a, 0), n = DimOf(a, 1);
  if (!Vector(result, wm, ProductType(v, a), n) || !ok) return result;
  // Column j starts at j and moves on by the row length n. In a 2x3 matrix, column 1 is made of
  // elements 1 and 4.
  for (int32_t j = 0; j < n; ++j) Dot(result, j, v, 0, 1, a, j, n, k);
  return result;
}

// Sums in Real even for two Integer vectors, so the result does not wrap. All three checks run,
// and a failed one gives 0.0.
NUV_real ScalarProduct(NUV_MessageData* md, NUV_WorkMemory*, NUV_Array a, NUV_Array b) {
  bool ok = Check(a.ndims == 1, "A scalar product needs a vector as first operand", md);
  ok = Check(b.ndims == 1, "A scalar product needs a vector as second operand", md) && ok;
  // SameArraySizes tolerates missing dims and differing dimension counts, so it may run after a
  // failed check. Its success also guarantees the a.dims used by the loop.
  ok = Check(SameArraySizes(a, b) != 0, "A scalar product requires a matching vector size", md) &&
       ok;
  if (!ok || a.valueType == NUV_TYPE_STRING) return 0.0;
  double sum = 0.0;
  for (int32_t i = 0; i < a.dims[0]; ++i) sum += RealAt(a, i) * RealAt(b, i);
  return sum;
}

// Element (i, j) is v[i] * w[j]. For v = (1, 2) and w = (3, 4, 5) the result is 2x3, and element
// (1, 2), stored at index 5, is 2 * 5 = 10. The result is Integer only if both operands are.
NUV_Array* OuterProductArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array v, NUV_Array w) {
  const bool ok = Check(v.ndims == 1 && w.ndims == 1 && v.dims && w.dims,
                        "The arguments of the function outerProduct must be vectors.", md);
  const int32_t type =
      v.valueType == NUV_TYPE_INT && w.valueType == NUV_TYPE_INT ? NUV_TYPE_INT : NUV_TYPE_REAL;
  const int32_t m = DimOf(v, 0), n = DimOf(w, 0);
  if (!Matrix(result, wm, type, m, n) || !ok) return result;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) {
      Put(result, static_cast<int64_t>(i) * n + j, RealAt(v, i) * RealAt(w, j),
          WrapMul(IntAt(v, i), IntAt(w, j)));
    }
  return result;
}

NUV_Array* ArrayCrossProduct(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array x, NUV_Array y) {
  bool ok = Check(x.ndims == 1 && y.ndims == 1 && x.dims && y.dims,
                  "The arguments of the function cross must be vectors.", md);
  // Each size check depends on the one before, so dims is not read for an operand that is no
  // vector.
  ok = ok &&
       Check(x.dims[0] == 3, "The first argument of the function cross must be a 3-vector.", md);
  ok = ok &&
       Check(y.dims[0] == 3, "The second argument of the function cross must be a 3-vector.", md);
  const int32_t type =
      x.valueType == NUV_TYPE_INT && y.valueType == NUV_TYPE_INT ? NUV_TYPE_INT : NUV_TYPE_REAL;
  // The size is fixed at 3, so the result has its usual shape even when the arguments were
  // rejected.
  if (!Vector(result, wm, type, 3) || !ok) return result;
  for (int32_t i = 0; i < 3; ++i) {
    // The two other indices follow i cyclically: i = 0 uses 1 and 2, giving x1*y2 - x2*y1, and i =
    // 2 uses 0 and 1.
    const int32_t p = (i + 1) % 3, q = (i + 2) % 3;
    Put(result, i, RealAt(x, p) * RealAt(y, q) - RealAt(x, q) * RealAt(y, p),
        WrapSub(WrapMul(IntAt(x, p), IntAt(y, q)), WrapMul(IntAt(x, q), IntAt(y, p))));
  }
  return result;
}

NUV_Array* SkewArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array x) {
  const bool ok = Check(x.ndims == 1 && x.dims && x.dims[0] == 3,
                        "The argument of the function skew must be a 3-vector.", md);
  if (!Matrix(result, wm, x.valueType, 3, 3) || !ok) return result;
  // Rows (0, -x2, x1), (x2, 0, -x0), (-x1, x0, 0).
  static constexpr int kSource[9] = {-1, 2, 1, 2, -1, 0, 1, 0, -1};
  // Parallel to kSource: entry e tells whether the copied component changes sign. Entry 1 takes
  // x[2] negated and entry 5 takes x[0] negated. The two tables must be changed together.
  static constexpr bool kNegated[9] = {false, true, false, false, false, true, true, false, false};
  for (int e = 0; e < 9; ++e) {
    // A source of -1 marks the diagonal and must be caught before it is used as an index.
    if (kSource[e] < 0) {
      Put(result, e, 0.0, 0);
      continue;
    }
    const double r = RealAt(x, kSource[e]);
    const NUV_int n = IntAt(x, kSource[e]);
    // The Integer is negated through WrapSub, because unary minus on the smallest Integer would
    // overflow.
    Put(result, e, kNegated[e] ? -r : r, kNegated[e] ? WrapSub(0, n) : n);
  }
  return result;
}

// Swaps the first two dimensions and keeps any further ones, moving the trailing elements as
// blocks. Sizes {2, 3, 4} become {3, 2, 4} with blocks of 4. String elements are copied as
// pointers, so both arrays share the texts.
NUV_Array* TransposeArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a) {
  Check(a.ndims >= 2, "The argument of the transpose function must be at least a matrix.", md);
  if (!a.dims) {
    // Without dims there is no shape to swap; the result has zero dimensions and no values.
    Begin(result, wm, a.valueType, 0, nullptr);
    return result;
  }
  // Fewer than two dimensions: the missing second size reads as 1 (the array is copied).
  const int32_t d0 = DimOf(a, 0), d1 = a.ndims >= 2 ? a.dims[1] : 1;
  if (!Begin(result, wm, a.valueType, a.ndims, a.dims)) return result;
  if (a.ndims >= 2) {
    // Must happen after Begin has copied a's sizes. The product is unchanged, so the element count
    // is too.
    result->dims[0] = d1;
    result->dims[1] = d0;
  }
  if (!TakeValues(result, wm, true) || !HasValues(a)) return result;
  // B is the number of elements behind one pair of leading indices. The divisor falls back to 1
  // when a leading size is 0, which avoids dividing by zero.
  const int64_t B =
      a.ndims > 2 ? ArrayElementCount(a) /
                        (static_cast<int64_t>(d0) * d1 > 0 ? static_cast<int64_t>(d0) * d1 : 1)
                  : 1;
  for (int64_t i = 0; i < d0; ++i)
    for (int64_t j = 0; j < d1; ++j)
      for (int64_t t = 0; t < B; ++t) {
        // For a 2x3 matrix, element (0, 1) moves from index 1 to 1 * 2 + 0 = 2. A vector has d1 =
        // 1 and B = 1, so both indices equal i.
        const int64_t to = (j * d0 + i) * B + t, from = (i * d1 + j) * B + t;
        switch (a.valueType) {
          case NUV_TYPE_INT:
            result->intValues[to] = a.intValues[from];
            break;
          case NUV_TYPE_REAL:
            result->realValues[to] = a.realValues[from];
            break;
          default:
            result->strValues[to] = a.strValues[from];
            break;
        }
      }
  return result;
}

// Builds the transpose in work memory and copies it back, since swapping directly would overwrite
// elements not yet read. The record keeps its own dims and value storage, so pointers to them stay
// valid but see the new order.
NUV_Array* TransposeArrayInPlace(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array* a) {
  if (!a) return nullptr;
  NUV_Array t;
  TransposeArray(&t, md, wm, *a);
  // Leaves arrays with fewer than two dimensions unchanged.
  if (a->ndims < 2 || !a->dims || !t.dims) return a;
  a->dims[0] = t.dims[0];
  a->dims[1] = t.dims[1];
  const size_t n = static_cast<size_t>(ArrayElementCount(*a));
  if (a->intValues && t.intValues) std::memcpy(a->intValues, t.intValues, n * sizeof(NUV_int));
  if (a->realValues && t.realValues) std::memcpy(a->realValues, t.realValues, n * sizeof(NUV_real));
  if (a->strValues && t.strValues) std::memcpy(a->strValues, t.strValues, n * sizeof(char*));
  return a;
}

// Mirrors the upper triangle into the lower one; elements of a below the diagonal are not read. A
// failed check gives n rows and 0 columns, so there are no elements to fill.
NUV_Array* SymmetricArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a) {
  const bool ok = Check(a.ndims == 2 && a.dims && a.dims[0] == a.dims[1],
                        "Symmetric function needs square matrix.", md);
  const int32_t n = DimOf(a, 0);
  if (!Matrix(result, wm, a.valueType == NUV_TYPE_REAL ? NUV_TYPE_REAL : NUV_TYPE_INT, n,
              ok ? n : 0) ||
      !ok)
    return result;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      // Picks the element at or above the diagonal. With n = 3, (0, 2) and (2, 0) both read index
      // 2.
      const int32_t from = j > i ? i * n + j : j * n + i;
      Put(result, static_cast<int64_t>(i) * n + j, RealAt(a, from), IntAt(a, from));
    }
  return result;
}

NUV_Array* IdentityIntArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t n) {
  if (!Matrix(result, wm, NUV_TYPE_INT, n, n)) return result;
  // Writes the diagonal and nothing else: the zeros elsewhere have to come from the allocation.
  for (int32_t i = 0; i < n; ++i) result->intValues[static_cast<int64_t>(i) * n + i] = 1;
  return result;
}

namespace {

// Uses the total element count as n and continues after a failed check, so an input that is not a
// vector is laid out along the diagonal in storage order. The other elements are left as
// allocated.
NUV_Array* Diagonal(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, const NUV_Array& v,
                    int32_t type) {
  Check(v.ndims == 1, "Diagonal operation needs a vector as input.", md);
  const int32_t n = ArrayElementCount(v);
  if (!Matrix(result, wm, type, n, n)) return result;
  for (int32_t i = 0; i < n; ++i)
    Put(result, static_cast<int64_t>(i) * n + i, RealAt(v, i), IntAt(v, i));
  return result;
}

}  // namespace

NUV_Array* DiagonalIntArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                            NUV_Array v) {
  return Diagonal(result, md, wm, v, NUV_TYPE_INT);
}

NUV_Array* DiagonalRealArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array v) {
  return Diagonal(result, md, wm, v, NUV_TYPE_REAL);
}

// Returns a view with its own sizes but a's values, so writing through one changes the other.
// Missing sizes read as 1: a vector of 4 becomes 4x1 and a scalar 1x1.
NUV_Array* MatrixFromArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                           NUV_Array a) {
  int32_t sizes[2] = {1, 1};
  if (a.dims && a.ndims >= 1) sizes[0] = a.dims[0];
  if (a.dims && a.ndims >= 2) sizes[1] = a.dims[1];
  const int32_t count = ArrayElementCount(a);
  // Sizes {2, 3, 1} fit because 6 = 6. Sizes {2, 3, 2} are reported, yet the view is still made,
  // as its 6 elements lie within the 12. Sizes {2, 3, 0} leave the value pointers null.
  const bool fits =
      a.ndims <= 1 ||
      Check(CountOf(2, sizes) == count,
            "The higher dimensions (>2) of the argument of the matrix function must be of size 1.",
            md);
  if (!Begin(result, wm, a.valueType, 2, sizes)) return result;
  // The view shares a's storage, as far as that storage reaches.
  if (fits || CountOf(2, sizes) <= count) {
    result->intValues = a.valueType == NUV_TYPE_INT ? a.intValues : nullptr;
    result->realValues = a.valueType == NUV_TYPE_REAL ? a.realValues : nullptr;
  }
  return result;
}

// Copies the numbers in storage order into new memory, in contrast to the views above and below,
// so the result can be changed independently of a.
NUV_Array* VectorFromArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a) {
  const int32_t n = ArrayElementCount(a);
  if (!Vector(result, wm, a.valueType, n) || !HasValues(a)) return result;
  if (a.valueType == NUV_TYPE_INT)
    std::memcpy(result->intValues, a.intValues, sizeof(NUV_int) * static_cast<size_t>(n));
  if (a.valueType == NUV_TYPE_REAL)
    std::memcpy(result->realValues, a.realValues, sizeof(NUV_real) * static_cast<size_t>(n));
  return result;
}

// Appends sizes of 1 without moving values: {2, 3} with n = 4 becomes {2, 3, 1, 1}. The result is
// a view on a's values. The check passes no message data, and the code after it also copes with a
// smaller n, which drops trailing sizes.
NUV_Array* PromoteArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a, int32_t n) {
  Check(n >= a.ndims, "Promote operation can not decrease the dimension number.", nullptr);
  if (n < 0) n = 0;
  if (!Begin(result, wm, a.valueType, n, nullptr)) return result;
  for (int32_t k = 0; k < n; ++k) result->dims[k] = k < a.ndims && a.dims ? a.dims[k] : 1;
  // The view shares a's storage, as far as that storage reaches.
  if (ArrayElementCount(*result) <= ArrayElementCount(a)) {
    result->intValues = a.valueType == NUV_TYPE_INT ? a.intValues : nullptr;
    result->realValues = a.valueType == NUV_TYPE_REAL ? a.realValues : nullptr;
  }
  return result;
}

// Returns the sizes as an Integer vector with one element per dimension; missing dims read as 0.
NUV_Array* SizeArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a) {
  if (!Vector(result, wm, NUV_TYPE_INT, a.ndims)) return result;
  for (int32_t k = 0; k < a.ndims; ++k) result->intValues[k] = a.dims ? a.dims[k] : 0;
  return result;
}
