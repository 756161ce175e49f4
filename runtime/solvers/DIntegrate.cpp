// The stand-alone run of an implicit model: a consistent start, then the integrator to
// every communication time with an output record there, restarting after every
// discontinuity. The DASKR integrator (with its preconditioner routines) when the run
// flags choose the iterative linear solver, else the DASSL integrator.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CosimDIntegrate.h"
#include "DASKR.h"
#include "DASSL.h"
#include "LAfuncs.h"
#include "autolinear.h"
#include "daskr_ilu.h"
#include "dassl_internal.h"
#include "disclog.h"
#include "discon.h"
#include "dsparse.h"
#include "kormessage.h"
#include "korsystem.h"
#include "runflags.h"
#include "runparams.h"
#include "runstats.h"
#include "sparse.h"

namespace {

// The work areas of the runs, process-wide; they grow with the largest run.
ProcessVector<double> realWork, before, derivativesBefore, realSettings;
ProcessVector<int> integerWork, integerSettings, rootIndicators;
// The consistent start's matrix, for size unknowns; it goes back to the heap with the
// library.
struct StartMatrix {
  SparseMatrix* matrix = nullptr;
  int size = 0;
  ~StartMatrix() {
    FreeSparseMatrix(matrix);
    matrix = nullptr;
    size = 0;
  }
};
StartMatrix kept;
int startFailures = 0;

void Output(GlobalSystem* system, double t, double* y, double* yp) {
  if (!system->outputCallSlot) return;
  int flag = 1;
  system->outputCallSlot(system, t, y, yp, &flag);
}

}  // namespace

int DIntegrateRootFunction(const int*, const double*, const double*, const double*, const int*,
                           double*, double*, int*) {
  return 0;
}

int DIntegrate(GlobalSystem* system, int nStates, double* t, double tfinal, double* interval,
               double* y, double* yp, double hmax, int neq, int* iworkDirect, double ttol,
               double* rtol, double* atol, int discOutput, int* liw, int* lrw, int, int icSetting1,
               int discMessageMode, int icSetting2, const int* algebraic) {
  double* rpar = realSettings.Ensure(4, "DIntegrate");
  int* ipar = integerSettings.Ensure(30, "DIntegrate");
  int* jroot = rootIndicators.Ensure(1, "DIntegrate");
  double* yBefore = before.Ensure(neq, "DIntegrate");
  double* ypBefore = derivativesBefore.Ensure(neq, "DIntegrate");
  // The consistent start works on a matrix of exactly neq x neq.
  if (neq != kept.size) {
    FreeSparseMatrix(kept.matrix);
    kept.matrix = GetSparseMatrixPtr(neq, neq, UseSparseJacobian());
    kept.size = neq;
  }
  SparseMatrix* startMatrix = kept.matrix;
  int64_t *restarts = nullptr, *adams = nullptr, *bdf = nullptr;
  double *largest = nullptr, *smallest = nullptr;
  GetRunStatsCounters(system, &restarts, &adams, &bdf, &largest, &smallest);
  if (IsFirstCall()) {
    adams[0] = -1;
    for (int i = 0; i < 5; ++i) bdf[i] = 0;
    *restarts = 0;
    *smallest = 1e30;
    *largest = -1e30;
  }
  int info[20] = {};

  if (neq < 3 && UseIterativeLinearSolver()) {
    SetIterativeLinearSolver(0);
    KorFprintf(stderr, "Iterative methods can only be used with more than 2 state variables\n");
    KorFprintf(stderr, "An automatic switch to direct algorithm has been processed.\n");
  }
  const bool iterative = UseIterativeLinearSolver() != 0;
  double* rwork = nullptr;
  int* iwork = nullptr;
  if (iterative) {
    SetDaeSolverInfo(ipar, rpar, info, lrw, liw, neq);
    rwork = realWork.Ensure(*lrw, "DIntegrate");
    iwork = integerWork.Ensure(*liw, "DIntegrate");
    std::fill(rwork, rwork + *lrw, 0.0);
    std::fill(iwork, iwork + *liw, 0);
    SetDaeSolverIwork(iwork, rwork, info, algebraic, neq, nStates);
  } else {
    iwork = iworkDirect;
    rwork = realWork.Ensure(*lrw, "DIntegrate");
    info[6] = 1;
    iwork[3] = 2;
  }

  // The consistent start.
  const double startTime = *t;
  double span = tfinal - *t;
  int idid = 1;
  SuppressDisconMessages();
  CpuTimer(0);
  SetInitializing();
  auto consistentStart = [&](int firstRun) {
    myaini(system, startMatrix, &nStates, t, y, yp, &neq, rwork, iwork, &ttol, rtol, atol, &span,
           &bdf[0], algebraic, &startFailures, restarts, icSetting1, &idid, icSetting2, firstRun);
  };
  const bool automatic = ALA_IsActive() != 0;
  if (automatic) ALA_Suspend();
  consistentStart(1);
  if (automatic) ALA_Resume();

  *interval = GetCommunicationInterval();
  // The first interval is cut to the final time as every later one.
  auto cutToFinalTime = [&](double* next) {
    if (*next > tfinal || tfinal - *next < 1e-4 * *interval) *next = tfinal;
  };
  double tout = *t + *interval;
  cutToFinalTime(&tout);
  AllowDisconMessages();
  Output(system, *t, y, yp);
  SetInitPassed();
  if (idid != 0) {
    KorFprintf(stderr, "Warning stabilizing/consistent starting values run may have");
    KorFprintf(stderr, " been unsuccessful.\n");
    KorFprintf(stderr, "Examine results carefully!\n\n");
  }
  if (IsLinearAnalysisPending() && NextLinearAnalysisTime(*t) == *t) {
    WriteImplicitJacobianFile(system, neq, *t, y, yp);
    if (ALA_IsActive()) ALA_DoLinearAnalysis(1, system, neq, *t, y, yp);
  }
  iwork[13] = 0;
  iwork[14] = 0;
  rwork[1] = hmax;
  idid = 1;

  const int nrt = 0;
  // Outside the loop: a discontinuity held beyond tout is reported by a later call, with
  // the state at tret.
  double tret = 0.0;
  // Each output time is written once: one written at a restart just before it is not
  // written again when the cut to the final time or the realignment brings it back. True
  // when it wrote; writtenAt is the time of its record.
  double lastOutputTime = *t, writtenAt = *t;
  auto writeOutputTime = [&] {
    const bool write = !SameOutputTime(tout, lastOutputTime, startTime);
    if (write) {
      Output(system, *t, y, yp);
      lastOutputTime = tout;
      writtenAt = *t;
    }
    tout += *interval;
    return write;
  };
  while (isdynrun() && tfinal > *t) {
    if (info[0] == 0 && WithinStartResolution(*t, tout)) {
      // A fresh start this close to tout (a restart a few ulps before it): the time moves
      // there, or to a time event on the way, and the integrator starts from the next call on.
      idid =
          MoveWithinStartResolution(system, t, tout, neq, y, yp, &tret, yBefore, ypBefore) ? 4 : 3;
    } else {
      if (iterative)
        ddaskr(system, &neq, t, y, yp, &tout, info, rtol, atol, &idid, rwork, lrw, iwork, liw, rpar,
               ipar, DJACILU, DPSOLILU, DIntegrateRootFunction, &nrt, jroot, smallest, largest, bdf,
               &tret, yBefore, ypBefore);
      else
        ddassl(system, startMatrix, &neq, t, y, yp, &tout, info, rtol, atol, &idid, rwork, lrw,
               iwork, liw, smallest, largest, bdf, const_cast<int*>(algebraic), &tret, yBefore,
               ypBefore);
      info[0] = 1;
    }
    if (ALA_IsActive()) ALA_WriteJobs();
    if (idid == 4) {
      info[0] = 0;
      info[10] = 0;
      ++*restarts;
      if (discOutput) {
        Output(system, tret, yBefore, ypBefore);
        if (discMessageMode != 2) PrintLastDisconMessage(stdout);
      }
      LogLastDiscontinuity();
      iwork[3] = 2;
      idid = 1;
      SuppressDisconMessages();
      consistentStart(0);
      AlignOutputTime(*t, interval, &tout, ttol, tfinal);
      if (tout - *t < 1e-6 * *interval) writeOutputTime();
      AllowDisconMessages();
      if (*t == startTime || discOutput) Output(system, *t, y, yp);
      rwork[1] = hmax;
    } else if (idid == 3) {
      // With outputs at discontinuities the end of the run has a record, which the final
      // output time stands for: also when a restart just before wrote it, within the grid's
      // rounding of the final time, but not one further before.
      if (!writeOutputTime() && discOutput && *t == tfinal &&
          !SameOutputTime(writtenAt, tfinal, startTime))
        Output(system, *t, y, yp);
    } else if (idid != -1) {
      KorFprintf(stderr, "Did not complete the solution\n");
      break;
    }
    cutToFinalTime(&tout);
  }
  return idid >= 0 ? 1 : 0;
}
