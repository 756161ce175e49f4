// What the integrator sees of the model: the right-hand side, the root function, the error
// handler and the finite-difference Jacobians for the three linear-solver choices.
#include <cmath>
#include <cstdio>

#include "cv_dense.h"
#include "cv_sparse.h"
#include "nuv_runtime.h"
#include "nuv_solver.h"

using namespace steering_cv;

namespace {

// Connects the model to the integrator's callback interface. Each callback finds the solver
// instance through the user pointer or m->f_data; the right-hand side and root functions point
// sd->x into the integrator's vector and run the equations through CallbackPass. The Jacobians go
// through m->f for each perturbed evaluation, so failures there come back as results of the
// right-hand side. They share the one buffer wSaved with the root function: guesses are saved
// once, restored before each evaluation and again at the end, so that every column starts from the
// same point.
NUV_SolverInstance* InstanceOf(void* data) { return static_cast<NUV_SolverInstance*>(data); }

void SaveGuesses(NUV_SystemData* sd) {
  NUV_CopyRealRange(sd->w, sd->wSaved, sd->size.wFirst, sd->size.nw);
}
void RestoreGuesses(NUV_SystemData* sd) {
  NUV_CopyRealRange(sd->wSaved, sd->w, sd->size.wFirst, sd->size.nw);
}

// 1 with a warning in the ring for the first state outside its limits (minima first).
int32_t CheckStateLimits(NUV_SystemData* sd, double t) {
  const NUV_StateLimits* limits = sd->stateLimits;
  if (!limits) return 0;
  char text[256];
  for (int32_t k = 0; k < limits->nLower; ++k) {
    const int32_t s = limits->lowerStates[k];
    // The negated comparison lets a value equal to its limit through, and also a NaN, which
    // compares false; state numbers out of range are skipped.
    if (s < 0 || s >= sd->size.nx || !(sd->x[s] < limits->lowerValues[k])) continue;
    std::snprintf(text, sizeof text,
                  "t=%.16g: the value %-.17g is below the minimum (%-.17g) of the state(%d).\n", t,
                  sd->x[s], limits->lowerValues[k], s);
    NUV_PushWarning(text, &sd->messages);
    return 1;
  }
  for (int32_t k = 0; k < limits->nUpper; ++k) {
    const int32_t s = limits->upperStates[k];
    if (s < 0 || s >= sd->size.nx || !(sd->x[s] > limits->upperValues[k])) continue;
    std::snprintf(text, sizeof text,
                  "t=%.16g: the value %-.17g exceeds the maximum (%-.17g) of the state(%d).\n", t,
                  sd->x[s], limits->upperValues[k], s);
    NUV_PushWarning(text, &sd->messages);
    return 1;
  }
  return 0;
}

// The equation pass of the callbacks: a model error is unrecoverable; a failure while an assert
// is active is retried once without asserts when a relation changed its sign.
int32_t CallbackPass(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  int32_t r = nuv_layer::Equations(si);
  // A negative result stops the integration, whereas a positive one would have it retry the same
  // error with smaller steps.
  if (r > 0 && md->modelicaErrorRaised) r = -1;
  if (r > 0 && md->assertActive && NUV_ZeroSignsChanged(sd)) {
    // Asserts are off for this one retry only; afterwards the flag takes the value of
    // assertReport, not the one it had before.
    md->assertActive = 0;
    r = nuv_layer::Equations(si);
    md->assertActive = md->assertReport;
  }
  return r;
}

// Finite-difference quantities of the integrator's current step.
struct Increments {
  double srur;
  double minInc;
  double uround;
  const double* ewt;

  Increments(CVodeMem m, N_Vector fy, int32_t n) {
    uround = m->uround;
    srur = RSqrt(uround);
    const double fnorm = N_VWrmsNorm(fy, m->ewt);
    minInc = fnorm != 0.0 ? 1000.0 * std::fabs(m->h) * uround * n * fnorm : 1.0;
    ewt = N_VGetArrayPointer(m->ewt);
  }

  double For(int32_t c, double yc) const {
    const double a = minInc / ewt[c];
    const double b = srur * std::fabs(yc);
    const double inc = a >= b ? a : b;
    // Keeps the divisor of the difference away from zero. For example h = 0.01, n = 3, fnorm = 1
    // and uround = 2.2e-16 give minInc = 6.6e-15; with a weight of 1e8 and yc = 0 that leaves
    // 6.6e-23, and uround is returned instead.
    return inc <= uround ? uround : inc;
  }
};

// Perturbs every column of group g, evaluates once, and on failure retries with the reversed
// increments. Returns the right-hand side's result; the columns are back at their values.
int PerturbGroup(NUV_SolverInstance* si, CVodeMem m, const NUV_JacobianPattern* p, int32_t g,
                 const Increments& inc, double* y, N_Vector yv, N_Vector tmp1, int32_t* counter) {
  NUV_SystemData* sd = &si->sd;
  const int32_t n = p->n;
  const int32_t* columns = p->groupColumns + static_cast<size_t>(g) * n;
  for (int32_t k = 0; k < p->groupSize[g]; ++k) {
    const int32_t c = columns[k];
    p->yKept[c] = y[c];
    p->increment[c] = inc.For(c, y[c]);
    y[c] += p->increment[c];
  }
  RestoreGuesses(sd);
  int r = m->f(m->tn, yv, tmp1, m->f_data);
  (*counter)++;
  if (r != 0) {
    for (int32_t k = 0; k < p->groupSize[g]; ++k) {
      const int32_t c = columns[k];
      // The sign stays in increment[c], because GroupedJacobian divides by it.
      p->increment[c] = -std::fabs(p->increment[c]);
      y[c] = p->yKept[c] + p->increment[c];
    }
    RestoreGuesses(sd);
    r = m->f(m->tn, yv, tmp1, m->f_data);
    (*counter)++;
  }
  // Only a failure restores the columns here. After success they stay perturbed until
  // GroupedJacobian has stored their differences and puts each one back.
  if (r != 0)
    for (int32_t k = 0; k < p->groupSize[g]; ++k) y[columns[k]] = p->yKept[columns[k]];
  return r;
}

// Shared frame of the grouped Jacobians: store(c, row, k, value) receives each difference.
template <class Store>
int GroupedJacobian(int32_t n, double t, N_Vector y, N_Vector fy, void* cvodeMem, N_Vector tmp1,
                    int32_t* counter, Store store) {
  auto* m = static_cast<CVodeMem>(cvodeMem);
  NUV_SolverInstance* si = InstanceOf(m->f_data);
  NUV_SystemData* sd = &si->sd;
  const NUV_JacobianPattern* p = si->jacPattern;
  sd->time = t;
  sd->messages.calcModeName = "jacobian";
  SaveGuesses(sd);
  const Increments inc(m, fy, n);
  double* yd = N_VGetArrayPointer(y);
  const double* fd = N_VGetArrayPointer(fy);
  const double* td = N_VGetArrayPointer(tmp1);
  // One successful evaluation serves a whole group: a diagonal Jacobian has a single group and
  // costs one evaluation, whatever n is.
  for (int32_t g = 0; g < p->nGroups; ++g) {
    const int r = PerturbGroup(si, m, p, g, inc, yd, y, tmp1, counter);
    if (r != 0) {
      RestoreGuesses(sd);
      sd->messages.calcModeName = "residuals";
      return r;
    }
    const int32_t* columns = p->groupColumns + static_cast<size_t>(g) * n;
    for (int32_t k = 0; k < p->groupSize[g]; ++k) {
      const int32_t c = columns[k];
      const int32_t* rows = p->rowsOfColumn + static_cast<size_t>(c) * n;
      store.Column(c);
      // Columns of a group share no row, so the change in rows[j] comes from column c alone
      // although the whole group was perturbed.
      for (int32_t j = 0; j < p->columnCount[c]; ++j)
        store(c, rows[j], j, (td[rows[j]] - fd[rows[j]]) / p->increment[c]);
      yd[c] = p->yKept[c];
    }
  }
  RestoreGuesses(sd);
  si->stats.jacobians++;
  sd->messages.calcModeName = "residuals";
  return 0;
}

struct DenseStore {
  DenseMat J;
  // The pattern names only the rows with an element, so the rest of the column has to be cleared
  // first.
  void Column(int32_t c) const {
    double* column = DenseColumn(J, c);
    for (sunindextype r = 0; r < DenseRows(J); ++r) column[r] = 0.0;
  }
  void operator()(int32_t c, int32_t row, int32_t, double value) const {
    DenseColumn(J, c)[row] = value;
  }
};

struct SparseStore {
  CVSparseMem s;
  // Added diagonals are not in rowsOfColumn, so nothing is written to them here.
  void Column(int32_t) const {}
  void operator()(int32_t c, int32_t, int32_t k, double value) const {
    // k counts in the order of rowsOfColumn, so colPos must list the positions of column c in that
    // same order.
    s->A.value[s->colPos[s->colStart[c] + k]] = value;
  }
};

}  // namespace

int NUV_CvodeRhs(double t, N_Vector y, N_Vector ydot, void* instance) {
  NUV_SolverInstance* si = InstanceOf(instance);
  NUV_SystemData* sd = &si->sd;
  sd->x = N_VGetArrayPointer(y);
  sd->xdot = N_VGetArrayPointer(ydot);
  si->stats.residualCalls++;
  sd->time = t;
  sd->messages.stepSize = t - sd->lastAcceptedTime;
  sd->xdot[0] = 0.0;
  // Checked before the equations run, so a state outside its limits does not reach them; 1 makes
  // the integrator retry with a smaller step.
  if (si->settings.ignoreMinMax == 0 && CheckStateLimits(sd, t)) return 1;
  if (nuv_layer::InputsFail(si, sd->time)) return 1;
  return CallbackPass(si);
}

int NUV_CvodeRoots(double t, N_Vector y, double* gout, void* instance, int mode) {
  NUV_SolverInstance* si = InstanceOf(instance);
  NUV_SystemData* sd = &si->sd;
  // This mode and the restoring one below only move the guesses; gout and the counters are left
  // alone.
  if (mode == CV_ROOT_KEEP) {
    SaveGuesses(sd);
    return 0;
  }
  if (mode != CV_ROOT_EVALUATE) {
    RestoreGuesses(sd);
    return 0;
  }
  sd->x = N_VGetArrayPointer(y);
  si->stats.residualCalls++;
  sd->time = t;
  // A root call brings no ydot, so the derivatives go to the instance's own buffer and not to a
  // vector left from an earlier right-hand side call.
  sd->xdot = sd->xdotBuffer;
  NUV_CopyReals(sd->zfSaved, sd->zf, sd->size.nzf);
  if (nuv_layer::InputsFail(si, sd->time)) return 1;
  const int32_t r = CallbackPass(si);
  NUV_CopyReals(sd->zf, gout, sd->size.nzf);
  si->stats.rootCalls++;
  return r;
}

void NUV_CvodeErrorHandler(int errorCode, const char* module, const char* function, char* message,
                           void* instance) {
  NUV_SolverInstance* si = InstanceOf(instance);
  char text[512];
  // snprintf cuts a long message at 511 characters, and null strings are replaced because %s must
  // not get one.
  std::snprintf(text, sizeof text, "   Module: %s\n   Function: %s\n   %s", module ? module : "",
                function ? function : "", message ? message : "");
  NUV_MessageData* md = &si->sd.messages;
  if (errorCode == CV_WARNING) {
    NUV_PushWarning(text, md);
    return;
  }
  NUV_PushError(text, md);
  NUV_FlushMessages(md);
}

int NUV_DenseJacobian(int32_t n, DenseMat J, double t, N_Vector y, N_Vector fy, void* cvodeMem,
                      N_Vector tmp1, N_Vector tmp2, N_Vector) {
  auto* m = static_cast<CVodeMem>(cvodeMem);
  NUV_SolverInstance* si = InstanceOf(m->f_data);
  NUV_SystemData* sd = &si->sd;
  auto* dense = static_cast<CVDenseMem>(m->lmem);
  sd->time = t;
  sd->messages.calcModeName = "jacobian";
  SaveGuesses(sd);
  double* kept = N_VGetArrayPointer(tmp2);
  const Increments inc(m, fy, n);
  double* yd = N_VGetArrayPointer(y);
  for (int32_t j = 0; j < n; ++j) {
    // Points tmp2 at column j of J, so the difference at the end of the loop body is written in
    // place. Each way out of the function must put the kept array back, or tmp2 would go on
    // writing into J.
    N_VSetArrayPointer(DenseColumn(J, j), tmp2);
    const double yj = yd[j];
    double h = inc.For(j, yj);
    yd[j] += h;
    RestoreGuesses(sd);
    int r = m->f(m->tn, y, tmp1, m->f_data);
    dense->nfeD++;
    if (r != 0) {
      h = -h;
      yd[j] = yj + h;
      RestoreGuesses(sd);
      r = m->f(m->tn, y, tmp1, m->f_data);
      dense->nfeD++;
    }
    // y is restored before the result is tested, so the failure path also leaves it unchanged.
    yd[j] = yj;
    if (r != 0) {
      N_VSetArrayPointer(kept, tmp2);
      RestoreGuesses(sd);
      sd->messages.calcModeName = "residuals";
      return r;
    }
    // After a reversed step h is negative here, which gives the backward difference with the right
    // sign.
    N_VLinearSum(1.0 / h, tmp1, -1.0 / h, fy, tmp2);
  }
  N_VSetArrayPointer(kept, tmp2);
  RestoreGuesses(sd);
  si->stats.jacobians++;
  sd->messages.calcModeName = "residuals";
  return 0;
}

int NUV_GroupedDenseJacobian(int32_t n, DenseMat J, double t, N_Vector y, N_Vector fy,
                             void* cvodeMem, N_Vector tmp1, N_Vector, N_Vector) {
  // The evaluations are counted in the dense solver's own nfeD; the sparse variant counts in nfeS.
  auto* dense = static_cast<CVDenseMem>(static_cast<CVodeMem>(cvodeMem)->lmem);
  return GroupedJacobian(n, t, y, fy, cvodeMem, tmp1, &dense->nfeD, DenseStore{J});
}

int NUV_GroupedSparseJacobian(int32_t n, double t, N_Vector y, N_Vector fy, void* cvodeMem,
                              N_Vector tmp1, N_Vector, N_Vector) {
  auto* sparse = static_cast<CVSparseMem>(static_cast<CVodeMem>(cvodeMem)->lmem);
  return GroupedJacobian(n, t, y, fy, cvodeMem, tmp1, &sparse->nfeS, SparseStore{sparse});
}
