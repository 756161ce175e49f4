// Dense matrix and vector routines over the LINPACK-style LU of the solvers library.
#include "matrix_utils.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "blas1.h"
#include "extra.h"
#include "kormemory.h"
#include "kormessage.h"
#include "table.h"
#include "unit_kept.h"

namespace {

// Multiplying after the conversion to size_t keeps large products exact: 65536 x 65536 gives
// 4294967296, which a 32-bit int cannot hold. A zero or negative size counts as no elements.
size_t Count(const int* m, const int* n) {
  return *m > 0 && *n > 0 ? static_cast<size_t>(*m) * static_cast<size_t>(*n) : 0;
}

// The scratch areas of matinv and mattranspose, kept from call to call: the callers invert and
// transpose matrices of the same small size repeatedly. They go back to the heap with the
// library (unit_kept.h).
struct Scratch {
  int* pivots = nullptr;  // matinv's, with the copy of its matrix, for order size
  double* copy = nullptr;
  // Largest order that both pivots and copy can hold; a smaller matrix reuses them as they are.
  int size = 0;
  double* transposed = nullptr;  // mattranspose's, of capacity elements
  size_t capacity = 0;
  ~Scratch() {
    std::free(pivots);
    std::free(copy);
    std::free(transposed);
  }
};
UnitKept<Scratch> scratchAreas;

}  // namespace

void matprint(const double* A, const int* m, const int* n) {
  KorFprintf(stdout, "\t------\n");
  for (int i = 0; i < *m; ++i) {
    // Stepping j moves *m elements on in the array, so a row is picked out of column-major
    // storage.
    for (int j = 0; j < *n; ++j) KorFprintf(stdout, "\t%lf ", A[i + static_cast<size_t>(j) * *m]);
    KorFprintf(stdout, "\n");
  }
}

void matprintsq(const double* A, const int* n) { matprint(A, n, n); }

// Builds R column by column as a sum of columns of A weighted by B, so the inner loop runs over
// adjacent memory. R is written while A and B are still being read, so it must not overlap them.
void matmuladd(const double* A, const double* B, double* R, const int* m, const int* n,
               const int* l) {
  size_t rows = static_cast<size_t>(*m);
  size_t inner = static_cast<size_t>(*n);
  for (int j = 0; j < *l; ++j)
    for (size_t k = 0; k < inner; ++k) {
      double b = B[k + j * inner];
      // A zero weight adds nothing and its column is skipped; NaN or infinite elements in that
      // column of A then do not reach R.
      if (b == 0.0) continue;
      const double* a = A + k * rows;
      double* r = R + j * rows;
      for (size_t i = 0; i < rows; ++i) r[i] += a[i] * b;
    }
}

// R is cleared before A and B are read, so it cannot share storage with either.
void matmul(const double* A, const double* B, double* R, const int* m, const int* n, const int* l) {
  size_t count = Count(m, l);
  if (count) std::memset(R, 0, count * sizeof(double));
  matmuladd(A, B, R, m, n, l);
}

// Accumulates y as a combination of the columns of A with weights x[j]. y is cleared first and
// must therefore be a different array from x.
void matvec(const double* A, const double* x, double* y, const int* m, const int* n) {
  size_t rows = static_cast<size_t>(*m);
  for (size_t i = 0; i < rows; ++i) y[i] = 0.0;
  for (int j = 0; j < *n; ++j) blas1::daxpy(*m, x[j], A + j * rows, y);
}

// Takes the dot product of x with one column of A per result, so A^T is never formed. y must not
// overlap x, which is read again for the next column.
void mattvec(const double* A, const double* x, double* y, const int* m, const int* n) {
  size_t rows = static_cast<size_t>(*m);
  for (int j = 0; j < *n; ++j) y[j] = blas1::ddot(*m, A + j * rows, x);
}

void crossprod3(const double* a, const double* b, double* c) {
  // The three components are held in locals until all are computed, so c may be the same array as
  // a or b.
  double c0 = a[1] * b[2] - a[2] * b[1];
  double c1 = a[2] * b[0] - a[0] * b[2];
  double c2 = a[0] * b[1] - a[1] * b[0];
  c[0] = c0;
  c[1] = c1;
  c[2] = c2;
}

double vecnorm(const double* x, const int* n) {
  double sum = 0.0;
  for (int i = 0; i < *n; ++i) sum += x[i] * x[i];
  // The sum itself is returned when it is not positive: 0 for a zero or empty vector, and NaN
  // passes through because its comparison is false.
  return sum > 0.0 ? std::sqrt(sum) : sum;
}

void unitnormal3(const double* a, const double* b, double* c) {
  crossprod3(a, b, c);
  int three = 3;
  double norm = vecnorm(c, &three);
  if (norm > 0.0)
    for (int i = 0; i < 3; ++i) c[i] /= norm;
}

// Factors a copy of A once, then solves for one column of the inverse at a time. Being references,
// pivots, copy and size write straight into the kept scratch area. An order below 1 returns 0 with
// R untouched.
int matinv(const double* A, const int* n, double* R) {
  int*& pivots = scratchAreas->pivots;
  double*& copy = scratchAreas->copy;
  int& size = scratchAreas->size;
  int order = *n;
  if (order < 1) return 0;
  size_t elements = static_cast<size_t>(order) * static_cast<size_t>(order);
  if (order > size) {
    // Until both arrays have grown, size stays 0. If one allocation fails, the next call then
    // grows both again instead of relying on a mismatched pair.
    size = 0;
    auto* p = static_cast<int*>(std::realloc(pivots, sizeof(int) * static_cast<size_t>(order)));
    // Stored at once, since a successful realloc has already released the old block, even if the
    // second allocation fails.
    if (p) pivots = p;
    auto* c = static_cast<double*>(std::realloc(copy, sizeof(double) * elements));
    if (c) copy = c;
    if (!p || !c) {
      KorFprintf(stderr, "Memory allocation failure in matinv.\n");
      return -1;
    }
    size = order;
  }
  // A is copied before R is cleared, so R may be the same array as A.
  std::memcpy(copy, A, sizeof(double) * elements);
  std::memset(R, 0, sizeof(double) * elements);
  int info = 0;
  lufactor(copy, n, pivots, &info);
  if (info != 0) return info;
  for (int j = 0; j < order; ++j) {
    double* column = R + static_cast<size_t>(j) * order;
    // The column starts as a unit vector and lusolve replaces it by the solution, which is column
    // j of the inverse.
    column[j] = 1.0;
    lusolve(copy, n, pivots, column);
  }
  return 0;
}

void matadd(const double* A, const double* B, const int* m, const int* n, double* R) {
  size_t count = Count(m, n);
  for (size_t i = 0; i < count; ++i) R[i] = A[i] + B[i];
}

void matsub(const double* A, const double* B, const int* m, const int* n, double* R) {
  size_t count = Count(m, n);
  for (size_t i = 0; i < count; ++i) R[i] = A[i] - B[i];
}

// Factors 1 and -1 go to matadd and matsub, which need no multiplication. Otherwise R receives A
// and then s B is added in place: R may be A itself, but in that branch it must not be B, which
// the copy would overwrite.
void matcomb(const double* A, const double* B, const double* s, const int* m, const int* n,
             double* R) {
  if (*s == 1.0) {
    matadd(A, B, m, n, R);
  } else if (*s == -1.0) {
    matsub(A, B, m, n, R);
  } else {
    size_t count = Count(m, n);
    if (R != A && count) std::memcpy(R, A, count * sizeof(double));
    blas1::daxpy(static_cast<int>(count), *s, B, R);
  }
}

int matread(const char* name, const int* m, const int* n, double* A) {
  int rows = 0, columns = 0;
  double* values = nullptr;
  if (rtablexyu(name, &rows, &columns, &values, " ;,|", nullptr) != 1 || !values) {
    std::free(values);
    KorFprintf(stderr, "\nError while reading matrix file '%s'.\n", name);
    return 0;
  }
  int result = 1;
  // Both sizes are compared before returning, so a file wrong in rows and columns gives both
  // messages.
  if (rows != *m) {
    KorFprintf(stderr, "\nWrong number of rows (%d instead of %d) in file '%s'.\n", rows, *m, name);
    result = 0;
  }
  if (columns != *n) {
    KorFprintf(stderr, "\nWrong number of columns (%d instead of %d) in file '%s'.\n", columns, *n,
               name);
    result = 0;
  }
  if (result) std::memcpy(A, values, sizeof(double) * Count(m, n));
  std::free(values);
  return result;
}

int mattranspose(double* A, const int* m, const int* n) {
  double*& scratch = scratchAreas->transposed;
  size_t& capacity = scratchAreas->capacity;
  if (*m < 1 || *n < 1) return 0;
  size_t count = Count(m, n);
  if (count > capacity) {
    scratch = static_cast<double*>(KorRealloc(scratch, sizeof(double) * count, "mattranspose"));
    // Counted in elements, not bytes, to match the comparison with count.
    capacity = count;
  }
  // The transpose is built apart because writing into A directly would overwrite elements not yet
  // moved. In a 2 x 3 matrix, element (1, 0) goes from position 1 to position 0 + 1*3 = 3.
  mattransposeto(A, m, n, scratch);
  std::memcpy(A, scratch, sizeof(double) * count);
  return 1;
}

int mattransposeto(const double* A, const int* m, const int* n, double* B) {
  if (*m < 1 || *n < 1) return 0;
  size_t rows = static_cast<size_t>(*m);
  size_t columns = static_cast<size_t>(*n);
  for (size_t i = 0; i < rows; ++i)
    for (size_t j = 0; j < columns; ++j) B[j + i * columns] = A[i + j * rows];
  return 1;
}

int vechaszero(const double* x, const int* n) {
  for (int i = 0; i < *n; ++i)
    if (x[i] == 0.0) return 1;
  return 0;
}

void vecmul(const double* a, const double* b, const int* n, double* c) {
  for (int i = 0; i < *n; ++i) c[i] = a[i] * b[i];
}

void vecdiv(const double* a, const double* b, const int* n, double* c) {
  for (int i = 0; i < *n; ++i) c[i] = a[i] / b[i];
}

int matsol(const int* n, double* A, const double* b, double* x) {
  int order = *n;
  auto* pivots = static_cast<int*>(
      KorMalloc(sizeof(int) * static_cast<size_t>(order > 0 ? order : 1), "matsol"));
  int info = 0;
  lufactor(A, n, pivots, &info);
  int result = 0;
  if (info != 0) {
    for (int i = 0; i < order; ++i) x[i] = 0.0;
  } else {
    // lusolve works in place, so x starts as a copy of b.
    for (int i = 0; i < order; ++i) x[i] = b[i];
    lusolve(A, n, pivots, x);
    result = 1;
  }
  std::free(pivots);
  return result;
}

// Sums powers of x (S) and their products with y (T), then solves the normal equations by Cramer's
// rule. Null arrays or another type return null before status is written.
double* polyfit(const double* x, const double* y, int count, int type, int* status) {
  if (!x || !y) {
    KorFprintf(stderr, "Error in polyfit.\nOne of the input arrays is NULL\n");
    return nullptr;
  }
  if (type != 1 && type != 2) return nullptr;
  *status = 0;
  double S1 = 0, S2 = 0, S3 = 0, S4 = 0, T0 = 0, T1 = 0, T2 = 0;
  for (int i = 0; i < count; ++i) {
    double xi = x[i], x2 = xi * xi;
    S1 += xi;
    S2 += x2;
    S3 += x2 * xi;
    S4 += x2 * x2;
    T0 += y[i];
    T1 += xi * y[i];
    T2 += x2 * y[i];
  }
  double n = count;
  auto allocate = [&]() {
    // calloc leaves c[2] at 0 for the linear fit, so three coefficients can be read for either
    // type.
    auto* c = static_cast<double*>(std::calloc(3, sizeof(double)));
    if (!c) *status = 2;
    return c;
  };
  if (type == 1) {
    // D is 0 when the points do not determine a line, as with a single point. For (0,1), (1,3),
    // (2,5): S1=3, S2=5, T0=9, T1=13, D=6, giving c[0]=1 and c[1]=2.
    double D = n * S2 - S1 * S1;
    if (D == 0.0) {
      *status = 1;
      return nullptr;
    }
    double* c = allocate();
    if (!c) return nullptr;
    c[0] = (S2 * T0 - S1 * T1) / D;
    c[1] = (n * T1 - S1 * T0) / D;
    return c;
  }
  // P, Q and R are the minors of the first row of the 3 x 3 normal matrix and D its determinant;
  // G, H and L are the minors that contain the right-hand side. For y = x^2 at x = 0, 1, 2: P=4,
  // Q=6, R=2, D=4, G=0, H=-4, L=6, giving coefficients 0, 0, 1.
  double P = S2 * S4 - S3 * S3;
  double Q = S1 * S4 - S2 * S3;
  double R = S1 * S3 - S2 * S2;
  double D = n * P - S1 * Q + S2 * R;
  if (D == 0.0) {
    *status = 1;
    return nullptr;
  }
  double* c = allocate();
  if (!c) return nullptr;
  double G = T1 * S4 - T2 * S3;
  double H = T1 * S3 - T2 * S2;
  double L = S1 * T2 - S2 * T1;
  c[0] = (T0 * P - S1 * G + S2 * H) / D;
  c[1] = (n * G - T0 * Q + S2 * L) / D;
  c[2] = (T0 * R - n * H - S1 * L) / D;
  return c;
}
