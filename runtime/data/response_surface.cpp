// Response surfaces: registry, creation and evaluation with derivatives.
#include "response_surface.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "koratexit.h"
#include "korexit.h"
#include "kormessage.h"
#include "korstring.h"

namespace {

// One process-wide array holds the surfaces, and a handle is an index into it. Creation may move
// the array when it grows, so a surface pointer is good only until the next creation, while
// handles stay valid.
RsmRegistry registry{};

// Negative types fall in this form too, so code on the other branch can count on an order of at
// least 3, and on type - 2 being at least 1.
bool QuadraticForm(int type) { return type <= 2; }

// Visits the non-decreasing sequences of length values from 0..n in lexicographic order:
// the monomials of degree at most length.
template <class Visit>
void ForEachMonomial(int n, int length, Visit visit) {
  // All zeros is the constant monomial, visited first. With length 0 the empty sequence is visited
  // once and the loop ends.
  std::vector<int> sequence(static_cast<size_t>(length > 0 ? length : 0), 0);
  while (true) {
    visit(sequence);
    // Finds the rightmost entry that can still grow; entries already at n are passed over.
    int k = length - 1;
    while (k >= 0 && sequence[k] == n) --k;
    if (k < 0) return;
    int next = sequence[k] + 1;
    // The tail restarts at the raised value rather than at 0, which keeps the sequence
    // non-decreasing, so each monomial comes up once. For n = 2 and length 3, (0,0,2) is followed
    // by (0,1,1): x2, then x1^2.
    for (int j = k; j < length; ++j) sequence[j] = next;
  }
}

// C(n + d, d), or -1 beyond the int range. Formed as C(n + d, k) with k the smaller of n and d,
// so that a huge order over one factor takes one pass, not one a degree.
long long MonomialCount(int n, int d) {
  if (n < 0 || d < 0) return -1;
  const long long k = n < d ? n : d;
  const long long other = n < d ? d : n;
  // For n = 2, d = 3: k = 2 and other = 3, so count goes 1, 1*4/1 = 4, 4*5/2 = 10.
  long long count = 1;
  for (long long j = 1; j <= k; ++j) {
    // Exact: a product of j consecutive integers over j!. Below 2^31 times 2^32, no overflow.
    count = count * (other + j) / j;
    // The partial counts never decrease with j, so one above the range already settles the result.
    if (count > INT_MAX) return -1;
  }
  return count;
}

// work[t] = value of monomial t of degree at most length at x.
void FillBasis(const ResponseSurface& s, const double* x, int length) {
  // The visiting order is also the order of the coefficient rows, so t counts in step with them.
  // The reference is const, yet the buffer behind work is overwritten: a basis lasts only until
  // the next fill for the same surface.
  int t = 0;
  ForEachMonomial(s.n, length, [&](const std::vector<int>& sequence) {
    double value = 1.0;
    for (int k : sequence)
      if (k > 0) value *= x[k - 1];
    s.work[t++] = value;
  });
}

void FillQuadraticBasis(const ResponseSurface& s, const double* x) {
  s.work[0] = 1.0;
  for (int k = 1; k <= s.n; ++k) s.work[k] = x[k - 1];
}

double Value(const ResponseSurface& s, int r) {
  double sum = 0.0;
  double** K = s.coefficients[r];
  if (QuadraticForm(s.type)) {
    // Both K[i][j] and K[j][i] are added for a mixed term, so the matrix may be symmetric or hold
    // the whole coefficient on one side.
    for (int i = 0; i < s.rows; ++i)
      for (int j = 0; j < s.columns; ++j) sum += K[i][j] * s.work[i] * s.work[j];
  } else {
    // Needs the basis filled to the full order, so that work[j] belongs to row j.
    for (int j = 0; j < s.rows; ++j) sum += K[j][0] * s.work[j];
  }
  return sum;
}

// Along axis k (0-based); the basis holds v (quadratic form) or the monomials of degree
// at most d - 1.
double Derivative(const ResponseSurface& s, int r, int k) {
  double sum = 0.0;
  double** K = s.coefficients[r];
  if (QuadraticForm(s.type)) {
    // The derivative of v^T K v is row k+1 plus column k+1 of K, times v. The diagonal entry is
    // counted twice, which gives the factor 2 of a square.
    for (int j = 0; j < s.rows; ++j) sum += (K[k + 1][j] + K[j][k + 1]) * s.work[j];
    return sum;
  }
  // Dividing the monomials that contain the factor by it once yields exactly those of degree at
  // most d - 1, in the same order. So t advances only on such rows. For n = 2, d = 3 along x1, the
  // row of x1^2x2 is the fifth that contains x1; it adds 2 K times work[4] = x1x2.
  int t = 0;
  for (int j = 0; j < s.rows; ++j)
    if (int e = s.exponents[k][j]; e > 0) sum += e * K[j][0] * s.work[t++];
  return sum;
}

// Along axes k and l (0-based); the basis holds the monomials of degree at most d - 2.
double SecondDerivative(const ResponseSurface& s, int r, int k, int l) {
  double** K = s.coefficients[r];
  // Constant in x, so the basis is not read; for k equal to l it is twice the diagonal
  // coefficient.
  if (QuadraticForm(s.type)) return K[k + 1][l + 1] + K[l + 1][k + 1];
  double sum = 0.0;
  // The same pairing as in the first derivative, with two factors removed: rows with an exponent
  // of at least 2 for a repeated axis, rows holding both factors otherwise. For n = 2, d = 3 along
  // x1 and x2, the rows x1x2, x1^2x2 and x1x2^2 meet 1, x1 and x2.
  int t = 0;
  for (int j = 0; j < s.rows; ++j) {
    int ek = s.exponents[k][j];
    int el = s.exponents[l][j];
    if (k == l) {
      if (ek > 1) sum += ek * (ek - 1) * K[j][0] * s.work[t++];
    } else if (ek * el != 0) {
      sum += ek * el * K[j][0] * s.work[t++];
    }
  }
  return sum;
}

// Has to run before Derivative; one fill then serves all axes and responses at the same x.
void PrepareFirst(const ResponseSurface& s, const double* x) {
  if (QuadraticForm(s.type))
    FillQuadraticBasis(s, x);
  else
    FillBasis(s, x, s.type - 1);
}

void PrepareSecond(const ResponseSurface& s, const double* x) {
  if (!QuadraticForm(s.type)) FillBasis(s, x, s.type - 2);
}

// The surface of a handle and the responses to give (first..last, 0-based); false after
// the function's message.
bool Check(const char* function, int handle, int response, const ResponseSurface** surface,
           int* first, int* last) {
  // A slot with null coefficients has been freed, and its handle is refused like one out of range.
  if (handle < 0 || handle >= registry.count || !registry.slots[handle].coefficients) {
    KorFprintf(stderr, "\n\nCall to %s with invalid index %d\n", function, handle);
    return false;
  }
  const ResponseSurface& s = registry.slots[handle];
  if (response < -1 || response == 0 || response > s.m) {
    KorFprintf(stderr, "\n\nCall to %s with invalid response index %d\n", function, response);
    return false;
  }
  *surface = &s;
  *first = response == -1 ? 0 : response - 1;
  *last = response == -1 ? s.m - 1 : response - 1;
  return true;
}

// Zeroed memory is what lets rsmfree release a half-built surface, since pointers not yet set are
// null. A count of 0 is raised to 1 so that a null result can only mean failure.
void* Allocate(ResponseSurface* s, size_t count, size_t size) {
  void* p = std::calloc(count > 0 ? count : 1, size);
  if (!p) {
    int handle = s->index;
    rsmfree(&handle);
    memoryerror("CreateRsmSpace");
  }
  return p;
}

}  // namespace

RsmRegistry* GetRsmRegistry() { return &registry; }

int rsmnterms(int n, int d) {
  // A single monomial gives 0, so -1 stays free for the error. For n = 2, d = 3 the result is 9,
  // and callers add 1 to get the 10 rows.
  long long count = MonomialCount(n, d);
  return count < 0 ? -1 : static_cast<int>(count - 1);
}

ResponseSurface* CreateRsmSpace(int type, int n, int m, char** factorNames, char** responseNames) {
  int slot = -1;
  // The lowest free slot is taken first, so the handle of a freed surface is given out again.
  for (int i = 0; i < registry.count; ++i)
    if (!registry.slots[i].coefficients) {
      slot = i;
      break;
    }
  if (slot < 0) {
    // The end-of-run release is registered once per life of the array, again if a surface is
    // created after rsmfreeall.
    bool fresh = registry.slots == nullptr;
    auto* grown = static_cast<ResponseSurface*>(std::realloc(
        registry.slots, sizeof(ResponseSurface) * static_cast<size_t>(registry.count + 1)));
    if (!grown) {
      std::free(registry.slots);
      registry.slots = nullptr;
      registry.count = 0;
      memoryerror("CreateRsmSpace");
    }
    registry.slots = grown;
    slot = registry.count++;
    if (fresh) KorInstallAtEnd(rsmfreeall, 0);
  }
  ResponseSurface* s = &registry.slots[slot];
  // Must come before the first Allocate: a new slot holds indeterminate bytes and a reused one old
  // sizes, and the failure path frees whatever the pointers, n, m and rows say.
  std::memset(static_cast<void*>(s), 0, sizeof(ResponseSurface));
  s->index = slot;
  s->type = type;
  s->n = n;
  s->m = m;
  if (QuadraticForm(type)) {
    s->rows = s->columns = n + 1;
  } else {
    s->rows = rsmnterms(n, type) + 1;
    s->columns = 1;
    s->exponents = static_cast<int32_t**>(Allocate(s, static_cast<size_t>(n), sizeof(int32_t*)));
    for (int k = 0; k < n; ++k)
      s->exponents[k] =
          static_cast<int32_t*>(Allocate(s, static_cast<size_t>(s->rows), sizeof(int32_t)));
  }
  s->work = static_cast<double*>(Allocate(s, static_cast<size_t>(s->rows), sizeof(double)));
  auto*** coefficients =
      static_cast<double***>(Allocate(s, static_cast<size_t>(m), sizeof(double**)));
  // Stored before the rows are allocated, so that rsmfree can reach them if a later allocation
  // fails.
  s->coefficients = coefficients;
  for (int r = 0; r < m; ++r) {
    coefficients[r] =
        static_cast<double**>(Allocate(s, static_cast<size_t>(s->rows), sizeof(double*)));
    for (int i = 0; i < s->rows; ++i)
      coefficients[r][i] =
          static_cast<double*>(Allocate(s, static_cast<size_t>(s->columns), sizeof(double)));
  }
  auto copyNames = [&](char** names, int count, char*** target) {
    if (!names) return;
    *target = static_cast<char**>(Allocate(s, static_cast<size_t>(count), sizeof(char*)));
    for (int k = 0; k < count; ++k)
      if (!DuplicateString(&(*target)[k], names[k])) {
        int handle = slot;
        rsmfree(&handle);
        memoryerror("CreateRsmSpace");
      }
  };
  copyNames(factorNames, n, &s->factorNames);
  copyNames(responseNames, m, &s->responseNames);
  return s;
}

int rsminit(const int* type, const int* n, const int* m, double*** coefficients, char** factorNames,
            char** responseNames) {
  // The row count is tested here because CreateRsmSpace sizes its arrays from it unchecked.
  bool valid =
      *n >= 1 && *m >= 1 && coefficients && (QuadraticForm(*type) || rsmnterms(*n, *type) >= 0);
  // Only the array of each response is tested; its rows must be present and hold the full number
  // of columns.
  for (int r = 0; valid && r < *m; ++r) valid = coefficients[r] != nullptr;
  if (!valid) {
    KorFprintf(stderr, "\nUnable to initialize response surface.\n");
    return -1;
  }
  ResponseSurface* s = CreateRsmSpace(*type, *n, *m, factorNames, responseNames);
  for (int r = 0; r < s->m; ++r)
    for (int i = 0; i < s->rows; ++i)
      std::memcpy(s->coefficients[r][i], coefficients[r][i],
                  sizeof(double) * static_cast<size_t>(s->columns));
  // Counts how often each factor occurs in monomial j, starting from the zeroed arrays. For n = 2,
  // d = 3, the sequence (0,1,1) is j = 3 and gives x1 the exponent 2.
  if (!QuadraticForm(s->type)) {
    int j = 0;
    ForEachMonomial(s->n, s->type, [&](const std::vector<int>& sequence) {
      for (int k : sequence)
        if (k > 0) ++s->exponents[k - 1][j];
      ++j;
    });
  }
  return s->index;
}

// The type, n and m must be those the arrays were allocated with, as the number of rows to free is
// worked out from them.
void rsmfreematrices(const int* type, const int* n, const int* m, double*** coefficients) {
  if (!coefficients) return;
  int rows = QuadraticForm(*type) ? *n + 1 : rsmnterms(*n, *type) + 1;
  for (int r = 0; r < *m; ++r) {
    if (!coefficients[r]) continue;
    for (int i = 0; i < rows; ++i) std::free(coefficients[r][i]);
    std::free(coefficients[r]);
  }
  std::free(coefficients);
}

int rsmeval(const int* handle, const int* response, const double* x, double* out) {
  const ResponseSurface* s;
  int first, last;
  if (!Check("rsmeval", *handle, *response, &s, &first, &last)) return 0;
  if (QuadraticForm(s->type))
    FillQuadraticBasis(*s, x);
  else
    FillBasis(*s, x, s->type);
  // A single response lands in out[0]; with -1, out needs room for m values.
  for (int r = first; r <= last; ++r) out[r - first] = Value(*s, r);
  return 1;
}

int rsmevald(const int* handle, const int* response, const int* axis, const double* x,
             double* out) {
  const ResponseSurface* s;
  int first, last;
  if (!Check("rsmevald", *handle, *response, &s, &first, &last)) return 0;
  if (*axis < 1 || *axis > s->n) {
    KorFprintf(stderr, "\n\nCall to rsmevald with invalid axis direction %d\n", *axis);
    return 0;
  }
  PrepareFirst(*s, x);
  for (int r = first; r <= last; ++r) out[r - first] = Derivative(*s, r, *axis - 1);
  return 1;
}

int rsmevald2(const int* handle, const int* response, const int* axes, const double* x,
              double* out) {
  const ResponseSurface* s;
  int first, last;
  if (!Check("rsmevald2", *handle, *response, &s, &first, &last)) return 0;
  if (axes[0] < 1 || axes[0] > s->n) {
    KorFprintf(stderr, "\n\nCall to rsmevald2 with invalid first axis direction %d\n", axes[0]);
    return 0;
  }
  if (axes[1] < 1 || axes[1] > s->n) {
    KorFprintf(stderr, "\n\nCall to rsmevald2 with invalid second axis direction %d\n", axes[1]);
    return 0;
  }
  PrepareSecond(*s, x);
  for (int r = first; r <= last; ++r)
    out[r - first] = SecondDerivative(*s, r, axes[0] - 1, axes[1] - 1);
  return 1;
}

int rsmevalalld(const int* handle, const int* response, const double* x, double* out) {
  const ResponseSurface* s;
  int first, last;
  if (!Check("rsmevalalld", *handle, *response, &s, &first, &last)) return 0;
  PrepareFirst(*s, x);
  // The axis runs fastest, so all n derivatives of one response lie together.
  for (int r = first; r <= last; ++r)
    for (int k = 0; k < s->n; ++k) out[k + (r - first) * s->n] = Derivative(*s, r, k);
  return 1;
}

int rsmevalalld2(const int* handle, const int* response, const double* x, double* out) {
  const ResponseSurface* s;
  int first, last;
  if (!Check("rsmevalalld2", *handle, *response, &s, &first, &last)) return 0;
  PrepareSecond(*s, x);
  // Runs on across responses, each taking n(n+1)/2 places. For n = 3 the pairs are (1,1), (1,2),
  // (1,3), (2,2), (2,3), (3,3).
  int t = 0;
  for (int r = first; r <= last; ++r)
    for (int k = 0; k < s->n; ++k)
      for (int l = k; l < s->n; ++l) out[t++] = SecondDerivative(*s, r, k, l);
  return 1;
}

void rsmfree(const int* handle) {
  if (*handle < 0 || *handle >= registry.count) {
    KorFprintf(stderr, "\n\nCall to rsmfree with invalid index %d\n", *handle);
    return;
  }
  // Freeing an already freed slot does nothing, because each pointer is set to null once released.
  // The slot stays in the array, so other handles keep their meaning.
  ResponseSurface& s = registry.slots[*handle];
  auto freeNames = [](char*** names, int count) {
    if (!*names) return;
    for (int k = 0; k < count; ++k) std::free((*names)[k]);
    std::free(*names);
    *names = nullptr;
  };
  freeNames(&s.factorNames, s.n);
  freeNames(&s.responseNames, s.m);
  if (s.coefficients) {
    for (int r = 0; r < s.m; ++r) {
      if (!s.coefficients[r]) continue;
      for (int i = 0; i < s.rows; ++i) std::free(s.coefficients[r][i]);
      std::free(s.coefficients[r]);
    }
    std::free(s.coefficients);
    s.coefficients = nullptr;
  }
  if (s.exponents) {
    for (int k = 0; k < s.n; ++k) std::free(s.exponents[k]);
    std::free(s.exponents);
    s.exponents = nullptr;
  }
  std::free(s.work);
  s.work = nullptr;
}

// Surfaces go before the array, since rsmfree reads the slots. Clearing the pointer and count lets
// a later creation start anew.
void rsmfreeall(int, int) {
  for (int i = 0; i < registry.count; ++i) {
    int handle = i;
    rsmfree(&handle);
  }
  std::free(registry.slots);
  registry.slots = nullptr;
  registry.count = 0;
}
