/*
 * Takes linearisations of the running model, turns each into eigenvalues and keeps them as a
 * linked list of jobs until they are reported. ALA_DoLinearAnalysis leads a job through
 * ALA_SetJob, ALA_ExecJob and ALA_AppendJob; ALA_WriteJobs later derives step bound, frequency and
 * damping, and ALA_WriteFooter sorts, prints and frees the list. A job's state rises along this
 * path, which keeps ALA_WriteJobs from writing a line twice. Counters, running extremes and the
 * list head live in the system's record, so ALA_Init has to run before the triggers, and
 * ALA_WriteJobs before the footer.
 */
#include "autolinear.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "LAfuncs.h"
#include "dsparse.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "linearisation.h"
#include "perffile.h"
#include "sparse.h"

// LAPACK's expert eigenvalue driver, with the hidden lengths of its four character
// arguments that the Fortran calling convention appends.
extern "C" void dgeevx_(const char* balanc, const char* jobvl, const char* jobvr, const char* sense,
                        const int* n, double* a, const int* lda, double* wr, double* wi, double* vl,
                        const int* ldvl, double* vr, const int* ldvr, int* ilo, int* ihi,
                        double* scale, double* abnrm, double* rconde, double* rcondv, double* work,
                        const int* lwork, int* iwork, int* info, size_t balancLength,
                        size_t jobvlLength, size_t jobvrLength, size_t senseLength);

namespace {

constexpr double kTwoPi = 6.283185307179586;

AutoLinearAnalysis* Record() {
  GlobalSystem* system = GetGlobalSystem();
  return system ? system->autoLinearAnalysis : nullptr;
}

bool Active() {
  AutoLinearAnalysis* r = Record();
  return r && r->active;
}

void FreeJobs(AutoLinearAnalysis* r) {
  for (LinearAnalysisJob* job = r->jobs; job;) {
    LinearAnalysisJob* next = job->next;
    ALA_FreeJob(job);
    job = next;
  }
  r->jobs = nullptr;
}

void ReleaseRecord(GlobalSystem* system) {
  if (!system->autoLinearAnalysis) return;
  FreeJobs(system->autoLinearAnalysis);
  std::free(system->autoLinearAnalysis);
  system->autoLinearAnalysis = nullptr;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<double, FreeDeleter>;

// An allocation of the analysis. A failure stops the run through the fatal path (the
// message, then KorExit), never the process.
void* Take(size_t count, size_t size, const char* where) {
  // A count of 0 is raised to 1, because calloc may return null for an empty request and that
  // would pass for a failure. ALA_ExecJob relies on the zeroed memory.
  void* block = std::calloc(count > 0 ? count : 1, size);
  if (!block) {
    KorPrintf("Malloc failed in %s\n", where);
    KorExit(1);
  }
  return block;
}

void InstallPerfFileHooks() {
  static const PerfFileAnalysisHooks hooks = {ALA_IsActive, ALA_Init, ALA_WriteFooter};
  SetPerfFileAnalysisHooks(&hooks);
}

// The system's record, which from here on may own jobs: the system releases it through
// the release of the jobs.
AutoLinearAnalysis* OwnedRecord(GlobalSystem* system) {
  AutoLinearAnalysis* r = CreateAutoLinearAnalysis(system);
  system->releaseAutoLinearAnalysisSlot = ReleaseRecord;
  return r;
}

}  // namespace

void LASetParam(int mode, int eigenvalueOutput, double interval) {
  if (mode != 0 && mode != 1) {
    KorFprintf(stderr, "Invalid value for Automatic Linear analysis mode in LASetParam\n");
    KorExit(1);
  }
  AutoLinearAnalysis* r = OwnedRecord(KorRequireSystem("LASetParam"));
  InstallPerfFileHooks();
  r->active = mode;
  if (mode == 1) {
    r->eigenvalueOutput = eigenvalueOutput;
    r->interval = interval;
  }
}

void ALA_SwitchOff() {
  if (AutoLinearAnalysis* r = Record()) r->active = 0;
}

void ALA_Init(double t0, double tf) {
  AutoLinearAnalysis* r = Record();
  if (!r || !r->active) return;
  KorFprintf(stderr, "Automatic linearization is active and this will slow down the simulation.\n");
  // An interval below 1e-10, including zero or a negative one, means every step. Both triggers
  // then answer 0, so the times and counts set in the other branch are not needed.
  if (r->interval < 1e-10) {
    r->everyStep = 1;
  } else {
    r->everyStep = 0;
    r->nextTime = t0 + r->interval;
    // The budget for step-triggered analyses is twice the number of regular ones, at least 100.
    // From 0 to 10 an interval of 0.125 gives k = 80 and a budget of 160; an interval of 1 gives k
    // = 10 and the minimum of 100.
    int k = static_cast<int>((tf - t0) / r->interval);
    r->maxStepAnalyses = 2 * k > 100 ? 2 * k : 100;
    r->stepCount = r->stepAnalyses = r->slowStreak = 0;
  }
  r->jobCounter = 0;
  r->numericalInstability = 0;
  // Starts above the 1e10 limit of ALA_WriteFooter, so a run in which no eigenvalue bounds the
  // step is reported as invalid.
  r->maxEulerStep = 1e20;
  r->maxFrequency = 0.0;
  r->suspended = 0;
  FreeJobs(r);
  r->finalTime = tf;
}

int ALA_IsActive() { return Active() ? 1 : 0; }
int ALA_IsEveryStep() { return Active() && Record()->everyStep ? 1 : 0; }
int ALA_IsSuspended() { return Active() && Record()->suspended ? 1 : 0; }
void ALA_Suspend() {
  if (AutoLinearAnalysis* r = Record()) r->suspended = 1;
}
void ALA_Resume() {
  if (AutoLinearAnalysis* r = Record()) r->suspended = 0;
}
double ALA_GetNextTime() {
  AutoLinearAnalysis* r = Record();
  return r ? r->nextTime : 1e30;
}
// ALA_IsTimeDue leaves nextTime alone, so it must be advanced after an analysis or later times
// stay due.
void ALA_AdvanceNextTime() {
  if (AutoLinearAnalysis* r = Record()) r->nextTime += r->interval;
}
void ALA_SetFinalTime(double t) {
  if (AutoLinearAnalysis* r = Record()) r->finalTime = t;
}
double ALA_GetFinalTime() {
  AutoLinearAnalysis* r = Record();
  return r ? r->finalTime : -1e30;
}
int ALA_GetJobCounter() {
  AutoLinearAnalysis* r = Record();
  return r ? r->jobCounter : 0;
}
void ALA_SetJobCounter(int counter) {
  if (AutoLinearAnalysis* r = Record()) r->jobCounter = counter;
}
void ALA_IncrementJobCounter() {
  if (AutoLinearAnalysis* r = Record()) ++r->jobCounter;
}
int ALA_CountJobs() {
  AutoLinearAnalysis* r = Record();
  int count = 0;
  for (LinearAnalysisJob* job = r ? r->jobs : nullptr; job; job = job->next) ++count;
  return count;
}

int ALA_IsTimeDue(double t) {
  AutoLinearAnalysis* r = Record();
  if (!r || r->suspended || r->everyStep) return 0;
  // The exact match with finalTime adds the end point when the interval does not divide the run:
  // from 0 to 1 with 0.3 the analyses fall near 0.3, 0.6 and 0.9, and at 1.
  return (t >= r->nextTime || t == r->finalTime) ? 1 : 0;
}

int ALA_StepTrigger(double t) {
  AutoLinearAnalysis* r = Record();
  if (!r) return 0;
  int result = 0;
  // A ring of the last ten times, filled even while suspended so that the window has no gaps. At
  // stepCount 12 slot 2 takes t and slot 3 still holds the time of call 3, nine steps back.
  r->recentTimes[r->stepCount % 10] = t;
  if (!r->suspended && !r->everyStep && r->stepAnalyses <= r->maxStepAnalyses) {
    if (r->stepCount <= 10) {
      if (r->stepCount % 2 == 0) {
        r->slowStreak = 0;
        ++r->stepAnalyses;
        result = 1;
      }
    } else {
      // Slow: the last nine steps covered less than half of an average step's share.
      double covered = t - r->recentTimes[(r->stepCount + 1) % 10];
      if (covered < 0.5 * t / (r->stepCount + 1)) {
        ++r->slowStreak;
        // Thins out the analyses in a slow phase. The streak counts from 1 to 6 and starts over,
        // so the 1st, 6th, 7th and 12th slow steps ask for one; steps that are not slow leave the
        // count as it is.
        if (r->slowStreak % 5 == 1) {
          ++r->stepAnalyses;
          result = 1;
        }
        if (r->slowStreak == 6) r->slowStreak = 0;
      }
    }
  }
  ++r->stepCount;
  return result;
}

SparseMatrix* ALA_ExplicitJacobian(GlobalSystem* system, int nStates, double t, double* y,
                                   int* valid) {
  int nFixed = 0, m = 0, p = 0, detailStates = 0;
  double r1 = 0, r2 = 0, r3 = 0;
  GetLADetails(&nFixed, &m, &p, &detailStates, &r1, &r2, &r3);
  int n = nStates - nFixed;
  *valid = 1;
  // With every state fixed there is nothing to linearise. That is no failure: valid stays 1 and
  // the null matrix becomes a job with n = 0.
  if (n < 1) return nullptr;
  SparseMatrix* a = GetSparseMatrixPtr(n, n, n > 50 ? 1 : 0);
  bool built;
  {
    LAModelStateKeeper keeper(system);
    built = BuildLAMatrixA(system, nStates, n, t, y, a) != 0;
  }
  if (!built) {
    FreeSparseMatrix(a);
    *valid = 0;
    return nullptr;
  }
  return a;
}

void ALA_DoLinearAnalysis(int kind, GlobalSystem* system, int nStates, double t, double* y,
                          double* yp) {
  AutoLinearAnalysis* r = OwnedRecord(system);
  int valid = 0;
  SparseMatrix* a;
  if (kind == 2) {
    a = ALA_ExplicitJacobian(system, nStates, t, y, &valid);
    // lastKind is numbered the other way round from kind: explicit is kind 2 but lastKind 1. It
    // belongs to the record, not the job, so ALA_WriteJob and the footer go by the latest
    // analysis.
    r->lastKind = 1;
  } else {
    a = ALA_ImplicitJacobian(system, nStates, t, y, yp, &valid);
    r->lastKind = 2;
  }
  LinearAnalysisJob* job = ALA_SetJob(t, a, valid);
  if (job->state == 0) {
    // A matrix that could not be built gives no eigenvalues: the job is dropped.
    ALA_FreeJob(job);
    --r->jobCounter;
    return;
  }
  ALA_ExecJob(job);
  ALA_AppendJob(job);
}

// Owns matrix from the call on, even when an allocation fails. The job's number comes from the
// counter, which rises only once both eigenvalue arrays exist.
LinearAnalysisJob* ALA_SetJob(double t, SparseMatrix* matrix, int valid) {
  AutoLinearAnalysis* r = OwnedRecord(KorRequireSystem("ALA_SetJob"));
  auto* job = static_cast<LinearAnalysisJob*>(std::calloc(1, sizeof(LinearAnalysisJob)));
  if (!job) {
    FreeSparseMatrix(matrix);
    memoryerror("LAPrepareJob");
  }
  job->number = r->jobCounter;
  job->time = t;
  job->matrix = matrix;
  job->n = matrix ? matrix->nColumns : 0;
  job->state = valid ? 1 : 0;
  // Should an allocation below end the run by unwinding, this frees the half-built job together
  // with its matrix.
  std::unique_ptr<LinearAnalysisJob, void (*)(LinearAnalysisJob*)> held(job, ALA_FreeJob);
  size_t n = static_cast<size_t>(job->n);
  job->realParts = static_cast<double*>(Take(n, sizeof(double), "ALA_SetJob"));
  job->imagParts = static_cast<double*>(Take(n, sizeof(double), "ALA_SetJob"));
  ++r->jobCounter;
  return held.release();
}

void ALA_ExecJob(LinearAnalysisJob* job) {
  SparseMatrix* matrix = job->matrix;
  int n = matrix ? matrix->nRows : 0;
  if (n > 0) {
    size_t nn = static_cast<size_t>(n);
    Block copy;
    double* a = matrix->dense;
    // LAPACK wants a full column-major array and overwrites it. Dense storage is passed directly
    // and loses its contents; sparse columns are spread over a zeroed copy, where for n = 3 the
    // entry in column 1, row 2 lands at index 1 * 3 + 2 = 5.
    if (matrix->isSparse) {
      copy.reset(static_cast<double*>(Take(nn * nn, sizeof(double), "ALA_ExecJob")));
      a = copy.get();
      for (int c = 0; c < matrix->nColumns; ++c)
        for (int q = 0; q < matrix->columnCount[c]; ++q)
          a[static_cast<size_t>(c) * nn + static_cast<size_t>(matrix->columnRows[c][q])] =
              matrix->columnValues[c][q];
    }
    Block vectors(static_cast<double*>(Take(nn * nn, sizeof(double), "ALA_ExecJob")));
    Block scale(static_cast<double*>(Take(nn, sizeof(double), "ALA_ExecJob")));
    Block rconde(static_cast<double*>(Take(nn, sizeof(double), "ALA_ExecJob")));
    Block rcondv(static_cast<double*>(Take(nn, sizeof(double), "ALA_ExecJob")));
    Block work(static_cast<double*>(Take(nn * (nn + 6), sizeof(double), "ALA_ExecJob")));
    std::unique_ptr<int, FreeDeleter> iwork(
        static_cast<int*>(Take(2 * nn, sizeof(int), "ALA_ExecJob")));
    // Condition numbers of the right eigenvectors are requested, for which dgeevx needs n (n + 6)
    // doubles of work: 160 for n = 10. Left vectors are not requested, so a single double serves
    // as their array.
    int lwork = n * (n + 6), one = 1, ilo = 0, ihi = 0, info = 0;
    double abnrm = 0.0, left = 0.0;
    dgeevx_("N", "N", "V", "V", &n, a, &n, job->realParts, job->imagParts, &left, &one,
            vectors.get(), &n, &ilo, &ihi, scale.get(), &abnrm, rconde.get(), rcondv.get(),
            work.get(), &lwork, iwork.get(), &info, 1, 1, 1, 1);
  }
  // Reached for an empty job too, which is then written with frequency 0 and damping -1.
  job->state = 2;
}

void ALA_AppendJob(LinearAnalysisJob* job) {
  AutoLinearAnalysis* r = OwnedRecord(KorRequireSystem("ALA_AppendJob"));
  job->next = nullptr;
  LinearAnalysisJob** tail = &r->jobs;
  while (*tail) tail = &(*tail)->next;
  *tail = job;
}

void ALA_FreeJob(LinearAnalysisJob* job) {
  if (!job) return;
  FreeSparseMatrix(job->matrix);
  std::free(job->realParts);
  std::free(job->imagParts);
  std::free(job);
}

double ALA_MaxEulerStep(int n, const double* re, const double* im) {
  double step = 1e30;
  for (int i = 0; i < n; ++i) {
    if (re[i] < -1e-12) {
      // Explicit Euler is stable while |1 + h lambda| <= 1, which gives h <= -2 Re / |lambda|^2.
      // For lambda = -100 that is 0.02; for -1 + 10i it is 2 / 101, about 0.0198.
      step = std::min(step, -2.0 * re[i] / (re[i] * re[i] + im[i] * im[i]));
    } else if (AutoLinearAnalysis* r = Record()) {
      r->numericalInstability = 1;
    }
  }
  return step;
}

void ALA_MaxFrequency(int n, const double* re, const double* im, double* frequency,
                      double* damping) {
  double largest = 0.0;
  int which = -1;
  for (int i = 0; i < n; ++i) {
    double modulus = std::sqrt(re[i] * re[i] + im[i] * im[i]);
    // The first eigenvalue is taken even if it is 0, and ties keep the earlier one. For -3 + 4i
    // the modulus is 5, so the frequency is 5 / 2 pi, about 0.796, and the damping 3 / 5 = 0.6.
    if (which < 0 || modulus > largest) {
      largest = modulus;
      which = i;
    }
  }
  *frequency = largest / kTwoPi;
  *damping = which >= 0 && largest != 0.0 ? -re[which] / largest : -1.0;
}

void ALA_WriteJob(LinearAnalysisJob* job) {
  AutoLinearAnalysis* r = Record();
  if (!r) return;
  if (r->lastKind == 1) {
    job->eulerStep = ALA_MaxEulerStep(job->n, job->realParts, job->imagParts);
    r->maxEulerStep = std::min(r->maxEulerStep, job->eulerStep);
  } else {
    job->eulerStep = 0.0;
  }
  ALA_MaxFrequency(job->n, job->realParts, job->imagParts, &job->frequency, &job->damping);
  r->maxFrequency = std::max(r->maxFrequency, job->frequency);
  if (FILE* file = GetGlobalSystem()->perfFile) {
    std::fprintf(file, "LA;%025.14e;%025.14e;%025.14e;%025.14e\n", job->time, job->frequency,
                 r->maxFrequency, job->damping);
    std::fflush(file);
  }
  job->state = 3;
}

void ALA_WriteJobs() {
  AutoLinearAnalysis* r = Record();
  for (LinearAnalysisJob* job = r ? r->jobs : nullptr; job; job = job->next)
    if (job->state == 2) ALA_WriteJob(job);
}

void ALA_ResetNextTime(double x) {
  AutoLinearAnalysis* r = Record();
  // A zero or negative interval would keep the loop below from ending.
  if (!r || !(r->interval > 0.0)) return;
  while (x < r->nextTime) r->nextTime -= r->interval;
  // The loop stops at or before x, so one interval more lies beyond it. With interval 0.5,
  // nextTime 3 and x = 1.2 it goes down to 1 and ends at 1.5.
  r->nextTime += r->interval;
}

void ALA_DropJobsAfter(double t) {
  AutoLinearAnalysis* r = Record();
  if (!r || !r->active || !r->jobs) return;
  // The list must be ascending in time here. For jobs at 0, 1, 2 and 3 and t = 2, those at 0 and 1
  // stay; numbering goes on from the last job kept, and nextTime moves back to just after its
  // time.
  LinearAnalysisJob* last = r->jobs;
  while (last->next && last->next->time < t) last = last->next;
  for (LinearAnalysisJob* job = last->next; job;) {
    LinearAnalysisJob* next = job->next;
    ALA_FreeJob(job);
    job = next;
  }
  last->next = nullptr;
  r->jobCounter = last->number + 1;
  ALA_ResetNextTime(last->time);
}

void ALA_OrderList() {
  AutoLinearAnalysis* r = Record();
  if (!r || !r->jobs) return;
  size_t count = static_cast<size_t>(ALA_CountJobs());
  std::unique_ptr<LinearAnalysisJob*, FreeDeleter> order(
      static_cast<LinearAnalysisJob**>(Take(count, sizeof(LinearAnalysisJob*), "ALA_OrderList")));
  LinearAnalysisJob** jobs = order.get();
  size_t k = 0;
  for (LinearAnalysisJob* job = r->jobs; job; job = job->next) jobs[k++] = job;
  std::stable_sort(jobs, jobs + count, [](const LinearAnalysisJob* a, const LinearAnalysisJob* b) {
    return a->time < b->time;
  });
  for (size_t i = 0; i + 1 < count; ++i) jobs[i]->next = jobs[i + 1];
  jobs[count - 1]->next = nullptr;
  r->jobs = jobs[0];
}

void ALA_WriteFooter() {
  AutoLinearAnalysis* r = Record();
  if (!r || !r->active) return;
  FILE* file = GetGlobalSystem()->perfFile;
  ALA_OrderList();
  int count = ALA_CountJobs();
  if (file) {
    std::fprintf(file, "   <footer>\n");
    if (r->lastKind == 1) {
      if (r->maxEulerStep < 1e10) {
        std::fprintf(file, "      <euler_step_computation>valid</euler_step_computation>\n");
        std::fprintf(file, "      <max_euler_step>%025.14e</max_euler_step>\n", r->maxEulerStep);
      } else {
        std::fprintf(file, "      <euler_step_computation>invalid</euler_step_computation>\n");
      }
      std::fprintf(file, r->numericalInstability
                             ? "      <numerical_instability>yes</numerical_instability>\n"
                             : "      <numerical_instability>no</numerical_instability>\n");
    } else if (r->lastKind == 2) {
      std::fprintf(file, "      <euler_step_computation>not_available</euler_step_computation>\n");
    }
    std::fprintf(file, "      <number_of_la>%d</number_of_la>\n", count);
    if (r->eigenvalueOutput == 1) {
      std::fprintf(file, "      <eigenvalues>\n");
      for (LinearAnalysisJob* job = r->jobs; job; job = job->next) {
        std::fprintf(file, "         <eigenvalue t=\"%025.14e\">\n", job->time);
        for (int i = 0; i < job->n; ++i)
          std::fprintf(file, "            <point x=\"%025.14e\" y=\"%025.14e\"/>\n",
                       job->realParts[i], job->imagParts[i]);
        std::fprintf(file, "         </eigenvalue>\n");
      }
      std::fprintf(file, "      </eigenvalues>\n");
      std::fflush(file);
    }
    std::fprintf(file, "   </footer>\n");
  }
  // Runs without a file as well, so the jobs do not outlive the run's report.
  FreeJobs(r);
}
