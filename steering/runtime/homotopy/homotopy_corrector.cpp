// Numerical machinery under the continuation: difference-quotient Jacobian, its singular value
// decomposition and rank, the tangent from the kernel, Newton corrections by the pseudo-inverse
// or by least squares, the damped Newton iteration, the line search and the limit damping.
// Every work array is sized once by NUV_AllocHomotopyData.
#include <cstdlib>
#include <cstring>

#include "homotopy_internal.h"
#include "nuv_blocks.h"
#include "nuv_dense.h"
#include "nuv_lapack.h"
#include "nuv_work_memory.h"

using namespace nuv_homotopy;

namespace {

// A count of zero or less succeeds with a null pointer, so optional arrays such as the zero
// functions need no special case. The memory comes zeroed.
template <class T>
bool Allocate(T*& p, int64_t count) {
  p = nullptr;
  if (count <= 0) return true;
  p = static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
  return p != nullptr;
}

// Nulling the pointer makes a second release harmless. The casts let arrays of pointers to const
// pass through free as well.
template <class T>
void Release(T*& p) {
  std::free(const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}

double RmsOf(const double* v, int32_t n) { return NUV_RmsNorm(v, n); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Norms

double NUV_WeightedNorm(const double* p, const double* w, int32_t n) {
  // The weight is applied before squaring, so w = (1, 2) and p = (3, 2) give the terms 3 and 4 and
  // the norm 5.
  return ScaledNorm(n, [&](int32_t i) { return p[i] * w[i]; });
}

double NUV_WeightedSliceNorm(const double* x, const double* w, int32_t n, int32_t start) {
  // Only x is shifted by start; the weights are indexed by unknown from 0.
  return ScaledNorm(n, [&](int32_t i) { return x[start + i] * w[i]; });
}

double NUV_ToleranceScaledNorm(const NUV_HomotopyStepControl* tol, const double* p, const double* x,
                               int32_t n, int32_t start) {
  // Each term is measured against its own tolerance, so a lone entry exactly as large as its
  // tolerance gives 1. absTol must be positive, or an entry with x = 0 divides by zero.
  return ScaledNorm(
      n, [&](int32_t i) { return p[i] / (std::fabs(x[start + i]) * tol->relTol + tol->absTol); });
}

double NUV_WeightedSliceNormPtr(const double* const* x, const double* w, int32_t n, int32_t start) {
  return ScaledNorm(n, [&](int32_t i) { return *x[start + i] * w[i]; });
}

double NUV_ToleranceScaledNormPtr(const NUV_HomotopyStepControl* tol, const double* p,
                                  const double* const* x, int32_t n, int32_t start) {
  return ScaledNorm(
      n, [&](int32_t i) { return p[i] / (std::fabs(*x[start + i]) * tol->relTol + tol->absTol); });
}

double NUV_HomotopyDistance(const NUV_SystemData* sd, const NUV_HomotopyData* d) {
  const double* x = sd->w + d->a;
  // The current point sits at offset a of w, while previousPoint and weights start at 0.
  return ScaledNorm(d->n, [&](int32_t i) { return (x[i] - d->previousPoint[i]) * d->weights[i]; });
}

double NUV_WeightedDot(const double* p, const double* q, const double* w, int32_t n) {
  double sum = 0.0;
  // The weights enter squared to match NUV_WeightedNorm: the product of p with itself is the
  // square of its weighted norm.
  for (int32_t i = 0; i < n; ++i) sum += p[i] * q[i] * w[i] * w[i];
  return sum;
}

double NUV_WeightedAngle(const double* p, const double* q, const double* w, int32_t n) {
  const double d = NUV_WeightedDot(p, q, w, n);
  const double f = NUV_WeightedNorm(p, w, n) * NUV_WeightedNorm(q, w, n);
  // Rounding can push |d| up to or past f for parallel vectors, where acos would be undefined, so
  // those cases go to the return below. The lower bound keeps a subnormal f out of the division.
  if (f >= 2.2250738585072014e-308 && f > std::fabs(d)) return std::acos(d / f);
  // Opposite directions give pi; a zero vector has no direction and gives 0.
  return (f > 0.0 && d <= -f) ? 3.14159265358979323846 : 0.0;
}

void NUV_ScaleVector(double* v, double factor, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] *= factor;
}

void NUV_DivideVector(double* v, const double* by, int32_t n) {
  for (int32_t i = 0; i < n; ++i) v[i] /= by[i];
}

// ---------------------------------------------------------------------------------------------
// Records

int32_t NUV_HomotopyAllocSVD(NUV_HomotopyData* d) {
  // Needs m, n and J set. The factors are full square matrices because the kernel vectors are the
  // last rows of Vt, which a reduced decomposition would leave out.
  const int32_t m = d->m, n = d->n;
  bool ok = Allocate(d->U, static_cast<int64_t>(m) * m) && Allocate(d->s, std::min(m, n)) &&
            Allocate(d->Vt, static_cast<int64_t>(n) * n);
  if (!ok) return -1;
  double query = 0.0;
  int32_t lwork = -1, info = 0;
  // With lwork = -1 LAPACK decomposes nothing and only reports the best workspace length in query.
  // The two trailing ones are the lengths of the character arguments.
  dgesvd_("A", "A", &m, &n, d->J, &m, d->s, d->U, &m, d->Vt, &n, &query, &lwork, &info, 1, 1);
  d->svdWorkLength = std::max(1, static_cast<int32_t>(query));
  return Allocate(d->svdWork, d->svdWorkLength) ? 0 : -1;
}

// Returns -1 at the first failed allocation and keeps what was already allocated, so the caller
// still has to free the record. Pointers after the failing one are not written, hence the record
// must come in zeroed.
int32_t NUV_AllocHomotopyData(NUV_HomotopyData* d, int32_t a, int32_t b, int32_t m, int32_t nzf) {
  const int32_t n = b - a;
  d->n = n;
  d->a = a;
  d->b = b;
  d->m = m;
  d->nzf = std::max(nzf, 0);
  // Least squares reads m residuals and writes n unknowns in the same array, so these arrays need
  // the larger of the two lengths.
  const int32_t mx = std::max(m, n);
  bool ok = Allocate(d->F, m) && Allocate(d->F0, m) &&
            Allocate(d->J, static_cast<int64_t>(m) * n) && Allocate(d->delta, mx) &&
            Allocate(d->backup, b) && Allocate(d->tangent, n) && Allocate(d->previousTangent, n) &&
            Allocate(d->kernelLambda, n) && Allocate(d->newTangent, n) &&
            Allocate(d->previousPoint, n) && Allocate(d->work1, n) && Allocate(d->work2, n) &&
            Allocate(d->weights, n) && Allocate(d->weightFloors, n) && Allocate(d->lower, n) &&
            Allocate(d->upper, n) && Allocate(d->simplified, mx) && Allocate(d->difference, mx) &&
            Allocate(d->zfStart, d->nzf) && Allocate(d->zfCompared, d->nzf) &&
            Allocate(d->zfNew, d->nzf) && Allocate(d->savedUnknowns, n);
  if (!ok) return -1;
  // Neutral start: unit weights leave the norms plain until the scaling is updated.
  for (int32_t i = 0; i < n; ++i) {
    d->weights[i] = 1.0;
    d->weightFloors[i] = kEps;
    d->lower[i] = -1.0;
    d->upper[i] = 1.0;
  }
  d->limitDamping = 1.0;
  if (NUV_HomotopyAllocSVD(d) != 0) return -1;
  // The least-squares record borrows J and delta rather than owning them. The dimensions are set
  // before the init call, and lwork is read right after it to size the work array.
  d->lsq.a = d->J;
  d->lsq.b = d->delta;
  d->lsq.m = m;
  d->lsq.n = n;
  d->lsq.ldb = mx;
  NUV_LeastSquaresInit(&d->lsq);
  return (Allocate(d->lsq.work, d->lsq.lwork) && Allocate(d->lsq.jpvt, n)) ? 0 : -1;
}

void NUV_FreeHomotopyData(NUV_HomotopyData* d) {
  if (!d) return;
  double** reals[] = {&d->F,
                      &d->delta,
                      &d->backup,
                      &d->tangent,
                      &d->previousTangent,
                      &d->kernelLambda,
                      &d->newTangent,
                      &d->J,
                      &d->U,
                      &d->s,
                      &d->Vt,
                      &d->svdWork,
                      &d->previousPoint,
                      &d->work1,
                      &d->work2,
                      &d->F0,
                      &d->weights,
                      &d->weightFloors,
                      &d->lower,
                      &d->upper,
                      &d->simplified,
                      &d->difference,
                      &d->zfStart,
                      &d->zfCompared,
                      &d->zfNew,
                      &d->savedUnknowns,
                      &d->lsq.work};
  for (double** p : reals) Release(*p);
  Release(d->lsq.jpvt);
  // a and b only pointed at arrays released above, so they are cleared and not freed again.
  d->lsq.a = d->lsq.b = d->lsq.work2 = d->lsq.work3 = nullptr;
}

int32_t NUV_AllocHomotopyLimits(NUV_HomotopyLimits* limits, int32_t n) {
  limits->active = 0;
  const bool ok = Allocate(limits->hasMin, n) && Allocate(limits->minima, n) &&
                  Allocate(limits->hasMax, n) && Allocate(limits->maxima, n) &&
                  Allocate(limits->spare, n) && Allocate(limits->names, n);
  return ok ? 0 : -1;
}

void NUV_FreeHomotopyLimits(NUV_HomotopyLimits* limits) {
  if (!limits) return;
  Release(limits->hasMin);
  Release(limits->minima);
  Release(limits->hasMax);
  Release(limits->maxima);
  Release(limits->spare);
  Release(limits->names);
}

void NUV_InitHomotopyStepControl(NUV_HomotopyStepControl* c, double absTol, double relTol) {
  *c = NUV_HomotopyStepControl{};
  c->hmin = 1e-8;
  c->hmaxDefault = 10.0;
  c->h0 = 0.2;
  c->reduce = 0.5;
  c->maxAngle = 0.3;
  c->nominalAngle = 0.15;
  c->widen = 2.0;
  c->maxSteps = 1000;
  c->endAbs = 1e-8;
  c->endRel = 0.1;
  c->lambdaMin = -0.5;
  c->endOvershoot = 1.01;
  c->maxRetries = 10;
  c->maxEventRestarts = 1000;
  c->curved = 0;
  // The working values below start from the settings above, so they have to be assigned after
  // them.
  c->h = c->h0;
  c->repeat = 0;
  c->angle = 0.0;
  c->growth = c->reduce;
  c->hminPredictor = c->hmin;
  c->hmax = c->hmaxDefault;
  c->maxFirstCorrection = 0.1;
  c->contraction = 0.9;
  c->absTol = absTol;
  c->relTol = relTol;
  c->maxNewton = 20;
  c->minDamping = 0.1;
  c->dampingScope = 0.5;
  c->newtonTol = 1e-5;
  c->kernelRotation = 0;
}

// ---------------------------------------------------------------------------------------------
// Small operations

int32_t NUV_HomotopyEvaluate(NUV_SystemData* sd, NUV_HomotopyData* d) {
  // The pointers are set again before every call, so the model writes into the record passed here.
  // Without a model the result is 1 and F keeps its old content.
  sd->homotopyResiduals = d->F;
  sd->homotopyJacobian = d->J;
  const int32_t result = d->model ? d->model(sd) : 1;
  NUV_ResetWorkMemory(&sd->workMemory);
  return result;
}

void NUV_HomotopySaveZeroFunctions(const NUV_SystemData* sd, const NUV_HomotopyData* d,
                                   double* target) {
  // Without zero functions the target stays untouched.
  if (d->nzf > 0 && sd->zf) std::copy(sd->zf, sd->zf + d->nzf, target);
}

void NUV_HomotopySavePoint(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c) {
  const double* x = Unknowns(sd, d);
  // Point, tangent and kernel dimension are saved together, since the next angle test compares the
  // new tangent with this one and needs both dimensions.
  std::copy(x, x + d->n, d->previousPoint);
  std::copy(d->tangent, d->tangent + d->n, d->previousTangent);
  d->previousKernelDim = d->kernelDim;
  c->curved = 0;
}

int32_t NUV_HomotopyConverged(const NUV_HomotopyStepControl* c, const double* p, const double* q,
                              const double* weights, const double* x, int32_t n, int32_t start) {
  // The size of the step is compared with the size of x. With a weighted norm of x of 2, relTol
  // 1e-3 and absTol 1e-6, the step must stay below 0.002001; at x = 0 absTol alone decides.
  return NUV_WeightedNorm(p, q, n) <
         NUV_WeightedSliceNorm(x, weights, n, start) * c->relTol + c->absTol;
}

void NUV_HomotopyTangentAngle(NUV_HomotopyData* d, NUV_HomotopyStepControl* c) {
  // An angle is defined only between two single directions, so both kernels must be
  // one-dimensional.
  if (d->kernelDim == 1 && d->previousKernelDim == 1) {
    c->angle = NUV_WeightedAngle(d->tangent, d->previousTangent, d->weights, d->n);
  } else {
    std::fputs("dim_factor > 1. Extend CalcAngleTangents.\n", stdout);
  }
}

// ---------------------------------------------------------------------------------------------
// Jacobian, rank, tangent

void NUV_HomotopyJacobian(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c) {
  // F must already hold the residual at the current x, because it becomes the base of every
  // difference quotient. The method costs n + 1 model calls and leaves x and F as they belong to
  // that point.
  const int32_t m = d->m, n = d->n;
  double* x = Unknowns(sd, d);
  BackupReals(sd, d);
  std::copy(d->F, d->F + m, d->F0);
  for (int32_t i = 0; i < n; ++i) {
    const double value = x[i];
    // The factor is the square root of the machine epsilon, which balances truncation against
    // cancellation. With absTol 1e-6, x = 2 gives 2.98e-8 and is raised to 1e-6.
    double delta = std::max(std::fabs(value) * 1.4901161193847656e-08, c->absTol);
    // The cap limits the shift for large values: x = 1e6 would give 0.0149 and gets 0.001. The
    // negated comparison also catches a NaN.
    if (!(delta < 0.001)) delta = 0.001;
    x[i] = value + delta;
    NUV_HomotopyEvaluate(sd, d);
    double* column = d->J + static_cast<size_t>(i) * m;
    for (int32_t j = 0; j < m; ++j) column[j] = (d->F[j] - d->F0[j]) / delta;
    // Taken from the backup because subtracting delta again could leave a rounding error. The
    // backup mirrors w from index 0, hence the offset a.
    x[i] = d->backup[d->a + i];
  }
  // Puts back all of w[0 .. b), including entries in front of the unknowns that a model call may
  // have changed.
  RestoreReals(sd, d);
  sd->messages.homotopyPhase = 3;
  // The perturbed calls have overwritten F, so this call brings back the residual at the base
  // point, which the corrections read next.
  NUV_HomotopyEvaluate(sd, d);
  sd->messages.homotopyPhase = 2;
}

int32_t NUV_HomotopyRank(NUV_SystemData* sd, NUV_HomotopyData* d) {
  const int32_t m = d->m, n = d->n;
  int32_t info = 0;
  // The decomposition destroys the contents of J; from here on only U, s and Vt describe the
  // Jacobian.
  dgesvd_("A", "A", &m, &n, d->J, &m, d->s, d->U, &m, d->Vt, &n, d->svdWork, &d->svdWorkLength,
          &info, 1, 1);
  if (info != 0) {
    Warn(sd, "Error: SVD decomposition fails for lambdaHomotopy = %-.17g.\n", Lambda(sd, d));
    return 1;
  }
  int32_t rank = 0;
  if (d->s[0] != 0.0) {
    // Singular values come in descending order, so counting back from the smallest is enough. With
    // s = (4, 1e-16) the threshold is 8.9e-15 and the rank is 1; for n = 3 that gives a kernel of
    // dimension 2.
    rank = std::min(m, n);
    while (rank > 0 && d->s[rank - 1] < 2.220446049250313e-15 * d->s[0]) --rank;
  }
  // Full column rank leaves no direction to follow. With fewer residuals than unknowns this cannot
  // occur.
  if (rank >= n) {
    Warn(sd, "Error: Kernel of the Jacobian does not exist for lambdaHomotopy = %-.17g.\n",
         Lambda(sd, d));
    return 1;
  }
  d->kernelDim = n - rank;
  return 0;
}

int32_t NUV_HomotopyTangent(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c) {
  const int32_t n = d->n;
  // Needs F at the current x. The decomposition made here stays in the record, and the correctors
  // reuse it for their steps.
  NUV_HomotopyJacobian(sd, d, c);
  if (NUV_HomotopyRank(sd, d) != 0) return 1;
  const int32_t k = d->kernelDim;
  const int32_t rank = n - k;
  // Kernel vector j is row rank + j of Vt (leading dimension n).
  const auto kernel = [&](int32_t j, int32_t i) {
    return d->Vt[(rank + j) + static_cast<size_t>(i) * n];
  };
  // Component 0 is lambda, the first unknown.
  for (int32_t j = 0; j < k; ++j) d->kernelLambda[j] = kernel(j, 0);
  const double beta = NUV_RmsNorm(d->kernelLambda, k);
  double* v = d->newTangent;
  if (beta != 0.0) {
    // The kernel direction with the largest lambda component.
    for (int32_t i = 0; i < n; ++i) {
      double sum = 0.0;
      // Weighting each kernel vector with its own lambda component projects the lambda axis onto
      // the kernel.
      for (int32_t j = 0; j < k; ++j) sum += d->kernelLambda[j] * kernel(j, i);
      v[i] = sum / beta;
    }
  } else {
    // No kernel vector moves lambda, so one is picked in turn. Halving the counter uses each
    // vector for two calls: with k = 2 the picks run 0, 0, 1, 1 and then start again.
    const int32_t pick = c->kernelRotation / 2;
    for (int32_t i = 0; i < n; ++i) v[i] = kernel(pick, i);
    c->kernelRotation += 1;
    if (c->kernelRotation / 2 >= k) c->kernelRotation = 0;
  }
  // Stretched to the longest allowed step, so that the limit check below tests the farthest point
  // a step could reach.
  NUV_ScaleVector(v, c->hmaxDefault, n);
  double agreement = 0.0;
  for (int32_t i = 0; i < n; ++i) agreement += d->tangent[i] * v[i];
  // The sign of a kernel vector is arbitrary. tangent still holds the previous direction here, and
  // following it keeps the path from turning back. This must precede the limit check, which
  // depends on the sign.
  if (agreement < 0.0) NUV_ScaleVector(v, -1.0, n);
  if (sd->homotopyLimits && sd->homotopyLimits->active) NUV_HomotopyLimitDamping(sd, d, v);
  const double length = NUV_WeightedNorm(v, d->weights, n);
  // Dividing by the weighted length also removes the hmaxDefault factor, so the stored tangent has
  // weighted length 1.
  for (int32_t i = 0; i < n; ++i) d->tangent[i] = length > 0.0 ? v[i] / length : v[i];
  const double suggested = c->hmaxDefault * d->limitDamping;
  // hmax can only shrink here, down to hmin at the least. With hmaxDefault 10 and a limit damping
  // of 0.05 the suggestion is 0.5.
  c->hmax = std::max(c->hmin, std::min(c->hmax, suggested));
  if (c->hmin > suggested) {
    Warn(
        sd,
        "The in order to avoid exceeding the limits suggested step size %g is smaller than the minimal step size %g. \n",
        suggested, c->hmin);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Corrections

void NUV_HomotopyPseudoInverse(NUV_HomotopyData* d, const double* F, double* delta) {
  // Computes V S^-1 U^T F from the last NUV_HomotopyRank, which must have succeeded. For J = (3,
  // 4) and F = 5 the result is (0.6, 0.8). The sign is that of J delta = F, so callers negate or
  // subtract it.
  const int32_t m = d->m, n = d->n;
  const int32_t rank = n - d->kernelDim;
  double* y = d->work1;
  for (int32_t i = 0; i < n; ++i) {
    if (i < rank) {
      double sum = 0.0;
      const double* u = d->U + static_cast<size_t>(i) * m;
      for (int32_t j = 0; j < m; ++j) sum += u[j] * F[j];
      y[i] = sum / d->s[i];
    } else {
      // Zero along the kernel gives the shortest solution, a correction perpendicular to the path
      // direction.
      y[i] = 0.0;
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    double sum = 0.0;
    for (int32_t i = 0; i < rank; ++i) sum += d->Vt[i + static_cast<size_t>(k) * n] * y[i];
    delta[k] = sum;
  }
}

void NUV_HomotopyNewtonStep(NUV_SystemData* sd, NUV_HomotopyData* d, const double* F, double* delta,
                            int32_t withLimits) {
  NUV_HomotopyPseudoInverse(d, F, delta);
  // Negated so that callers add the step to x.
  NUV_ScaleVector(delta, -1.0, d->n);
  if (withLimits && sd->homotopyLimits && sd->homotopyLimits->active) {
    // The check only stores the factor in limitDamping; the next line applies it.
    NUV_HomotopyLimitDamping(sd, d, delta);
    NUV_ScaleVector(delta, d->limitDamping, d->n);
  }
}

double NUV_HomotopySimplifiedCorrection(NUV_SystemData* sd, NUV_HomotopyData* d,
                                        NUV_HomotopyStepControl* c) {
  // Combines the current F with the factorization of an earlier point, which saves a new Jacobian.
  // w must hold the base point, since it scales the norm.
  NUV_HomotopyPseudoInverse(d, d->F, d->simplified);
  NUV_ScaleVector(d->simplified, -1.0, d->n);
  return NUV_ToleranceScaledNorm(c, d->simplified, sd->w, d->n, d->a);
}

namespace {

// F at x + mu delta with x left as it was; returns the simplified correction's norm there.
double LineSearchTrial(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c,
                       const double* delta, double mu) {
  BackupReals(sd, d);
  double* x = Unknowns(sd, d);
  for (int32_t i = 0; i < d->n; ++i) x[i] += mu * delta[i];
  NUV_HomotopyEvaluate(sd, d);
  // Restored before the norm is taken, so all trials are scaled by the same x. F keeps the
  // residual of the trial point.
  RestoreReals(sd, d);
  return NUV_HomotopySimplifiedCorrection(sd, d, c);
}

}  // namespace

double NUV_HomotopyLineSearch(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c,
                              const double* delta) {
  const double delta0 = NUV_ToleranceScaledNorm(c, delta, sd->w, d->n, d->a);
  const double rho1 = LineSearchTrial(sd, d, c, delta, 1.0);
  // The full step is taken when the simplified correction shrinks to at most contraction times the
  // step: with 0.9 and delta0 = 1, rho1 may be up to 0.9.
  if (c->contraction * delta0 >= rho1) {
    d->damping = 1.0;
    return rho1;
  }
  // The worse the full step, the smaller the second trial: delta0 = 1 and rho1 = 2 give 0.25. The
  // result stays between minDamping and 0.7.
  const double mu2 = std::min(0.7, std::max(c->minDamping, 0.5 * delta0 / rho1));
  const double rho2 = LineSearchTrial(sd, d, c, delta, mu2);
  if (c->contraction * delta0 >= rho2) {
    d->damping = mu2;
    return rho2;
  }
  // Minimum of the cubic model through the three samples.
  const double l =
      (rho2 - (1.0 - mu2) * delta0 - mu2 * mu2 * mu2 * rho1) / (mu2 * mu2 * (1.0 - mu2));
  const double u = rho1 != l ? -l / (3.0 * (rho1 - l)) : 0.0;
  const double cubic = u + std::sqrt(u * u + delta0);
  // Keeps the third factor below the second: with mu2 = 0.25, minDamping 0.1 and dampingScope 0.5
  // it lies between 0.025 and 0.125.
  const double mu3 = std::max(c->minDamping * mu2, std::min(c->dampingScope * mu2, cubic));
  const double rho3 = LineSearchTrial(sd, d, c, delta, mu3);
  // The third trial is taken whatever its norm; the caller judges progress from the returned
  // value.
  d->damping = mu3;
  return rho3;
}

int32_t NUV_HomotopyNewtonCorrector(NUV_SystemData* sd, NUV_HomotopyData* d,
                                    NUV_HomotopyStepControl* c) {
  // Supplies the base residual that the first Jacobian needs.
  NUV_HomotopyEvaluate(sd, d);
  double rate = 1.0, previousMu = 0.0, previousRho = 1.0;
  double* x = Unknowns(sd, d);
  for (int32_t k = 0; k < c->maxNewton; ++k) {
    NUV_HomotopyJacobian(sd, d, c);
    if (NUV_HomotopyRank(sd, d) != 0) return 1;
    NUV_HomotopyNewtonStep(sd, d, d->F, d->delta, 1);
    const double rho = NUV_HomotopyLineSearch(sd, d, c, d->delta);
    const double mu = d->damping;
    // This is the point of the last line search trial, so F already matches the new x and the next
    // Jacobian can start from it.
    for (int32_t i = 0; i < d->n; ++i) x[i] += mu * d->delta[i];
    if (rho <= c->newtonTol) return 0;
    const double q = rho / previousRho;
    // Also accepts two undamped steps in a row with improving contraction. Norms of 0.5 and then
    // 0.1 give rate 0.5 and q 0.2, which ends the iteration.
    if (mu == 1.0 && previousMu == 1.0 && rate < 1.0 && rho <= 1.0 && (rate <= kEps || rate > q))
      return 0;
    rate = q;
    previousMu = mu;
    previousRho = rho;
  }
  Warn(sd, "Error: No convergence after %u steps for lambdaHomotopy=%-.17g.\n",
       static_cast<unsigned>(c->maxNewton), Lambda(sd, d));
  return 1;
}

// Expects F at the current x. Type 1 builds a new Jacobian for each direction; type 2 keeps the
// SVD already in the record, so a successful NUV_HomotopyRank must precede it.
int32_t NUV_HomotopyDampedNewton(NUV_SystemData* sd, NUV_HomotopyData* d,
                                 NUV_HomotopyStepControl* c, int32_t type) {
  const int32_t m = d->m, n = d->n;
  double* x = Unknowns(sd, d);
  double* delta = d->delta;
  double* bar = d->simplified;
  double mu = 0.1;
  int32_t k = 0;
  bool newDirection = true;
  double dNorm = 0.0;
  d->retry = 0;
  while (true) {
    if (newDirection) {
      if (type == 1) {
        NUV_HomotopyJacobian(sd, d, c);
        // delta goes in as the right-hand side and comes back as the solution.
        std::copy(d->F, d->F + m, delta);
        // A fresh factorization: every column free for the pivoting.
        std::fill(d->lsq.jpvt, d->lsq.jpvt + n, 0);
        d->lsq.b = delta;
        NUV_LeastSquaresFactor(&d->lsq);
        if (d->lsq.rank == 0) {
          std::fill(delta, delta + std::max(m, n), 0.0);
        } else {
          NUV_LeastSquaresSolve(&d->lsq);
        }
      } else {
        NUV_HomotopyPseudoInverse(d, d->F, delta);
      }
      dNorm = RmsOf(delta, n);
      d->correctionNorm = dNorm;
      if (dNorm < 1e-7) return 0;
      if (k > 0) {
        for (int32_t i = 0; i < n; ++i) d->difference[i] = bar[i] - delta[i];
        const double e = RmsOf(d->difference, n);
        if (e == 0.0) {
          mu = 1.0;
        } else {
          // Predicts the damping from how far the old factorization's correction differs from the
          // new one at the same point. With acceptedNorm 1, bar 0.5, mu 0.5, e 1 and dNorm 0.5 it
          // gives 0.5. Under type 2 both corrections coincide, so e is 0 and mu is 1.
          mu = d->acceptedNorm * RmsOf(bar, n) * mu / (e * dNorm);
          if (mu > 1.0) mu = 1.0;
          if (mu <= 1e-8) mu = 1e-8;
        }
      }
      // Must follow the Jacobian, which uses the same backup array. Every retry along this
      // direction returns to this point.
      BackupReals(sd, d);
      newDirection = false;
    }
    // k counts trials, rejected ones included, not directions.
    if (k >= c->maxNewton) {
      Warn(sd, "Error: No convergence after %u steps for lambdaHomotopy=%-.17g.\n",
           static_cast<unsigned>(c->maxNewton), Lambda(sd, d));
      return type;
    }
    ++k;
    if (mu < 1e-8) {
      Warn(sd, "Error: No convergence (damping) for lambdaHomotopy=%-.17g.\n", Lambda(sd, d));
      return type;
    }
    // Subtracted because delta solves J delta = +F.
    for (int32_t i = 0; i < n; ++i) x[i] -= mu * delta[i];
    NUV_HomotopyEvaluate(sd, d);
    if (type == 1) {
      std::copy(d->F, d->F + m, bar);
      // Solves with the factors of the current direction, now for the residual at the trial point.
      d->lsq.b = bar;
      if (d->lsq.rank == 0) {
        std::fill(bar, bar + std::max(m, n), 0.0);
      } else {
        NUV_LeastSquaresSolve(&d->lsq);
      }
    } else {
      NUV_HomotopyPseudoInverse(d, d->F, bar);
    }
    const double barNorm = RmsOf(bar, n);
    d->simplifiedNorm = barNorm;
    // A linear system would leave exactly (1 - mu) delta, so the difference measures the
    // nonlinearity and sets the next factor.
    for (int32_t i = 0; i < n; ++i) d->difference[i] = bar[i] - (1.0 - mu) * delta[i];
    const double f = RmsOf(d->difference, n);
    const double num = 0.5 * mu * mu * dNorm;
    // The cap avoids dividing by a vanishing f. With mu 0.1, dNorm 2 and f 0.04 the next factor is
    // 0.25.
    double next = (f * 1e35 <= num) ? 1e35 : num / f;
    if (barNorm >= dNorm) {
      // Not monotone: retry the same direction with a smaller damping factor.
      next = std::min(next, 0.5 * mu);
      // The floor lets 1e-8 itself be tried once; a failure there yields a smaller value, and the
      // check at the top of the loop gives up.
      mu = (mu > 1e-8) ? std::max(next, 1e-8) : next;
      d->retry = 1;
      RestoreReals(sd, d);
      continue;
    }
    next = std::min(next, 1.0);
    bool accept = false;
    if (mu == 1.0 && next == 1.0) {
      if (barNorm <= 1e-7) return 0;
      // A gain below fourfold is not worth repeating the trial: from mu 0.1, next 0.25 accepts the
      // point, while next 1 tries again with the larger step. After an earlier retry the point is
      // taken anyway, so the factor cannot swing up and down.
      accept = true;
    } else if (next < 4.0 * mu || d->retry) {
      accept = true;
    }
    if (!accept) {
      d->retry = 1;
      mu = next;
      RestoreReals(sd, d);
      continue;
    }
    // Kept for the damping prediction of the next direction; F already belongs to the accepted x.
    d->acceptedNorm = dNorm;
    d->retry = 0;
    newDirection = true;
  }
}

int32_t NUV_HomotopyNewtonLsq(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c) {
  NUV_HomotopyEvaluate(sd, d);
  return NUV_HomotopyDampedNewton(sd, d, c, 1);
}

namespace {

// Model call, tangent and angle at the predicted point: 0 go on, 1 fatal, 2 angle too large.
int32_t TangentAtPrediction(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c) {
  // The tangent's Jacobian takes its base residual from this call.
  NUV_HomotopyEvaluate(sd, d);
  if (NUV_HomotopyTangent(sd, d, c) != 0) {
    Warn(sd, "Error: Tangent computation fails for lambdaHomotopy=%-.17g.\n", Lambda(sd, d));
    return 1;
  }
  NUV_HomotopyTangentAngle(d, c);
  return c->angle > c->maxAngle ? 2 : 0;
}

}  // namespace

int32_t NUV_HomotopyQuickCorrector(NUV_SystemData* sd, NUV_HomotopyData* d,
                                   NUV_HomotopyStepControl* c) {
  const int32_t start = TangentAtPrediction(sd, d, c);
  if (start != 0) return start;
  double* x = Unknowns(sd, d);
  const int32_t n = d->n;
  // Both quick steps use the SVD from the predicted point; only F is renewed between them.
  NUV_HomotopyNewtonStep(sd, d, d->F, d->delta, 1);
  for (int32_t i = 0; i < n; ++i) x[i] += d->delta[i];
  // Tested after x has moved, so on success F still belongs to the point before this last step.
  if (NUV_HomotopyConverged(c, d->delta, d->weights, d->weights, sd->w, n, d->a)) return 0;
  const double alpha = NUV_WeightedNorm(d->delta, d->weights, n);
  // Result 2 does not bring x back to the predicted point; that is left to the caller.
  if (alpha > c->maxFirstCorrection) return 2;
  NUV_HomotopyEvaluate(sd, d);
  NUV_HomotopyNewtonStep(sd, d, d->F, d->delta, 1);
  for (int32_t i = 0; i < n; ++i) x[i] += d->delta[i];
  if (NUV_HomotopyConverged(c, d->delta, d->weights, d->weights, sd->w, n, d->a)) return 0;
  const double beta = NUV_WeightedNorm(d->delta, d->weights, n);
  // The second step must be clearly shorter: after alpha = 0.08 and with contraction 0.9, beta may
  // be at most 0.072.
  if (beta > c->contraction * alpha) return 2;
  return NUV_HomotopyNewtonLsq(sd, d, c) != 0 ? 2 : 0;
}

int32_t NUV_HomotopyCorrectorSVD(NUV_SystemData* sd, NUV_HomotopyData* d,
                                 NUV_HomotopyStepControl* c) {
  const int32_t start = TangentAtPrediction(sd, d, c);
  if (start != 0) return start;
  // Reuses the SVD and the residual that the tangent computation left behind.
  return NUV_HomotopyDampedNewton(sd, d, c, 2) != 0 ? 2 : 0;
}

void NUV_HomotopyLimitDamping(NUV_SystemData* sd, NUV_HomotopyData* d, const double* delta) {
  const NUV_HomotopyLimits* L = sd->homotopyLimits;
  const double* x = Unknowns(sd, d);
  double damping = 1.0;
  // Starts at 1, so lambda is not limited. Without a limits record the loop does not run and the
  // factor is 1.
  for (int32_t i = 1; i < d->n && L; ++i) {
    const char* name = (L->names && L->names[i]) ? L->names[i] : "";
    if (L->hasMin[i] && L->minima[i] >= x[i] + delta[i]) {
      if (delta[i] != 0.0) {
        // Aims halfway to the limit: x = 1, minimum 0 and delta = -2 give 0.25 and land at 0.5.
        const double t = 0.5 * (L->minima[i] - x[i]) / delta[i];
        damping = std::min(damping, t);
        Warn(
            sd,
            "The value %-.17g is below the minimum (%-.17g) of the Embedding state %s (Damping factor: %-.17g).",
            x[i] + delta[i], L->minima[i], name, t);
      }
      // Covers a point that is still on or beyond the limit. The loop ends at the latest when the
      // factor underflows to zero, which means that x itself is not inside.
      while (L->minima[i] >= x[i] + damping * delta[i] && damping != 0.0) {
        damping /= 10;
        Warn(sd, "Reducing the damping factor to %-.17g because of the DAE state %s.", damping,
             name);
      }
    }
    if (L->hasMax[i] && L->maxima[i] <= x[i] + delta[i]) {
      if (delta[i] != 0.0) {
        // Same halfway rule: x = 4, maximum 5 and delta = 4 give 0.125 and land at 4.5.
        const double t = 0.5 * (L->maxima[i] - x[i]) / delta[i];
        damping = std::min(damping, t);
        Warn(
            sd,
            "The value %-.17g exceeds the maximum (%-.17g) of the DAE state %s (Damping factor: %-.17g).",
            x[i] + delta[i], L->maxima[i], name, t);
      }
      while (L->maxima[i] <= x[i] + damping * delta[i] && damping != 0.0) {
        damping /= 10;
        Warn(sd, "Reducing the damping factor to %-.17g because of the DAE state %s.", damping,
             name);
      }
    }
    if (damping == 0.0) {
      Warn(sd, "DAE state %s exceeds a border.", name);
      // A zero factor rules out the whole step, so the remaining states cannot change the result.
      break;
    }
  }
  d->limitDamping = damping;
}
