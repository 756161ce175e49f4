// Rotations of 3-vectors and of an inertia tensor by z-x-z (Euler) and z-y-x (Cardan) angles,
// a square-matrix inverse, and the library-wide real of the engine library.
#include <cmath>
#include <utility>
#include <vector>

#include "engine_combustion.h"

namespace {

// Library-wide, as the standard atmosphere [Pa] until set.
double patmValue = 101300;

// The z-x-z matrix, row by row.
void EulerMatrix(double c1, double s1, double c2, double s2, double c3, double s3, double E[3][3]) {
  // The product of turns by angle 1 about z, angle 2 about x and angle 3 about z, giving
  // components in the turned axes: with angle 1 at 90 degrees and the others 0, (1, 0, 0) becomes
  // (0, -1, 0).
  E[0][0] = c3 * c1 - s3 * c2 * s1;
  E[0][1] = c3 * s1 + s3 * c2 * c1;
  E[0][2] = s3 * s2;
  E[1][0] = -s3 * c1 - c3 * c2 * s1;
  E[1][1] = -s3 * s1 + c3 * c2 * c1;
  E[1][2] = c3 * s2;
  E[2][0] = s2 * s1;
  E[2][1] = -s2 * c1;
  E[2][2] = c2;
}

// The z-y-x matrix, row by row.
void CardanMatrix(double c1, double s1, double c2, double s2, double c3, double s3,
                  double G[3][3]) {
  // At c2 = 0, s2 = 1 the remaining entries depend only on angle 3 minus angle 1, so the two can
  // no longer be told apart.
  G[0][0] = c2 * c1;
  G[0][1] = c2 * s1;
  G[0][2] = -s2;
  G[1][0] = s3 * s2 * c1 - c3 * s1;
  G[1][1] = c3 * c1 + s3 * s2 * s1;
  G[1][2] = s3 * c2;
  G[2][0] = c3 * s2 * c1 + s3 * s1;
  G[2][1] = c3 * s2 * s1 - s3 * c1;
  G[2][2] = c3 * c2;
}

void Apply(const double R[3][3], const double* v, double* w) {
  // The product is completed here before w is written, so v and w may be the same array.
  double out[3];
  for (int i = 0; i < 3; ++i) out[i] = R[i][0] * v[0] + R[i][1] * v[1] + R[i][2] * v[2];
  for (int i = 0; i < 3; ++i) w[i] = out[i];
}

}  // namespace

void eng_rotate_inertia(const double* c1, const double* s1, const double* c2, const double* s2,
                        const double* c3, const double* s3, const double* Ixx, const double* Iyy,
                        const double* Izz, const double* Iyz, const double* Ixz, const double* Ixy,
                        double* M) {
  double E[3][3];
  EulerMatrix(*c1, *s1, *c2, *s2, *c3, *s3, E);
  const double I[3][3] = {{*Ixx, *Ixy, *Ixz}, {*Ixy, *Iyy, *Iyz}, {*Ixz, *Iyz, *Izz}};
  double IE[3][3], R[3][3];
  // Forms transpose(E) I E in two steps, I E first, which takes the tensor back through the
  // rotation that EulerMatrix describes.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      IE[i][j] = I[i][0] * E[0][j] + I[i][1] * E[1][j] + I[i][2] * E[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      R[i][j] = E[0][i] * IE[0][j] + E[1][i] * IE[1][j] + E[2][i] * IE[2][j];
  // Only entries with exactly one index equal to 2 change sign; R[2][2] is multiplied by (-1)(-1)
  // and keeps its own.
  const double sign[3] = {1, 1, -1};  // D M D with D = diag(1, 1, -1)
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) M[3 * j + i] = sign[i] * sign[j] * R[i][j];
}

void eng_rotate_euler(const double* c1, const double* s1, const double* c2, const double* s2,
                      const double* c3, const double* s3, const double* v, double* w) {
  double E[3][3];
  EulerMatrix(*c1, *s1, *c2, *s2, *c3, *s3, E);
  Apply(E, v, w);
}

void eng_cardan_matrix(const double* c1, const double* s1, const double* c2, const double* s2,
                       const double* c3, const double* s3, double* G) {
  double R[3][3];
  CardanMatrix(*c1, *s1, *c2, *s2, *c3, *s3, R);
  // G is filled column by column, so G[3] receives R[0][1], which is c2 * s1.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) G[3 * j + i] = R[i][j];
}

void eng_rotate_cardan(const double* c1, const double* s1, const double* c2, const double* s2,
                       const double* c3, const double* s3, const double* v, double* w) {
  double G[3][3];
  CardanMatrix(*c1, *s1, *c2, *s2, *c3, *s3, G);
  Apply(G, v, w);
}

// Gauss-Jordan elimination on column-major matrices. Returns 1 on success and 0 on a too small
// pivot, when inverse is left partly reduced. For rows (0, 2) and (4, 0) the first pivot is 4, the
// rows swap, and the result is (0, 0.25) and (0.5, 0).
int eng_matrix_inverse(int n, const double* A, double* inverse) {
  // Working on a copy taken before inverse is written leaves A intact and lets both arguments be
  // the same array.
  std::vector<double> work(A, A + static_cast<size_t>(n) * n);
  auto at = [n](std::vector<double>& m, int i, int j) -> double& { return m[j * n + i]; };
  auto out = [n, inverse](int i, int j) -> double& { return inverse[j * n + i]; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) out(i, j) = i == j ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    int pivot = i;
    for (int k = i + 1; k < n; ++k)
      if (std::fabs(at(work, k, i)) > std::fabs(at(work, pivot, i))) pivot = k;
    const double value = at(work, pivot, i);
    // The limit is absolute, not relative to the size of the entries.
    if (std::fabs(value) < 1e-7) return 0;
    if (pivot != i)
      for (int j = 0; j < n; ++j) {
        // Every row operation is repeated on out, which starts as the identity and so ends as the
        // inverse.
        std::swap(at(work, i, j), at(work, pivot, j));
        std::swap(out(i, j), out(pivot, j));
      }
    for (int j = 0; j < n; ++j) {
      at(work, i, j) /= value;
      out(i, j) /= value;
    }
    // Clearing the rows above the pivot as well as below makes back substitution unnecessary.
    for (int k = 0; k < n; ++k) {
      if (k == i) continue;
      // Copied first, because the loop overwrites this entry when j reaches i.
      const double factor = at(work, k, i);
      for (int j = 0; j < n; ++j) {
        at(work, k, j) -= factor * at(work, i, j);
        out(k, j) -= factor * out(i, j);
      }
    }
  }
  return 1;
}

void eng_set_patm_value(const double* value) { patmValue = *value; }
double eng_get_patm_value() { return patmValue; }
