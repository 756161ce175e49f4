// Run statistics of a solver instance, their texts, and the root-switch counters.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cv_dense.h"
#include "cv_sparse.h"
#include "nuv_solver.h"
#include "nuv_trace_files.h"

using namespace steering_cv;

// Refreshes the integrator's share of si->stats by reading its counters; the other statistics
// fields are left as they are. Without integrator memory, or while the phase has not passed
// NUV_PHASE_CREATE_INTEGRATOR, there is nothing to read, so these four fields are set to zero.
void NUV_CollectStatistics(NUV_SolverInstance* si) {
  NUV_SolverStatistics& st = si->stats;
  if (!si->cvodeMem || si->phase <= NUV_PHASE_CREATE_INTEGRATOR) {
    st.codeGenerations = st.decompositions = st.solves = 0;
    st.lastOrder = 0;
    return;
  }
  int order = 0;
  CVodeGetLastOrder(si->cvodeMem, &order);
  st.lastOrder = order;
  int32_t codeGen = 0, decomp = 0, solves = 0;
  // The counters must be read from the linear solver in use: sparse for effJac 2, dense otherwise.
  // The dense branch leaves codeGen at its initial 0.
  if (si->settings.effJac == 2) {
    CVSparseGetNumCodeGen(si->cvodeMem, &codeGen);
    CVSparseGetNumDecomp(si->cvodeMem, &decomp);
    CVSparseGetNumElim(si->cvodeMem, &solves);
  } else {
    CVDenseGetNumDecomp(si->cvodeMem, &decomp);
    CVDenseGetNumElim(si->cvodeMem, &solves);
  }
  st.codeGenerations = static_cast<uint32_t>(codeGen);
  st.decompositions = static_cast<uint32_t>(decomp);
  st.solves = static_cast<uint32_t>(solves);
}

// Collects first, so formatting also updates si->stats. A text longer than capacity is cut off by
// snprintf.
void NUV_FormatStatistics(NUV_SolverInstance* si, char* text, size_t capacity) {
  NUV_CollectStatistics(si);
  const NUV_SolverStatistics& st = si->stats;
  char reinit[64] = "";
  char codeGen[64] = "";
  char groups[64] = "";
  // The optional pieces start as empty strings, so the one format below can take them as %s
  // whether or not they apply.
  if (si->settings.EventHandlingMode == 1)
    std::snprintf(reinit, sizeof reinit, " (R: %u)", st.reinitializations);
  if (si->settings.effJac == 2)
    std::snprintf(codeGen, sizeof codeGen, "    Code Gen.:\t%u\n", st.codeGenerations);
  if (si->settings.effJac > 0) std::snprintf(groups, sizeof groups, "    Groups:\t%u\n", st.groups);
  // Totals are summed here rather than stored: 90 valid and 10 discarded steps print as 100 steps.
  std::snprintf(
      text, capacity,
      "  Steps:\t%u\n    Valid:\t%u\n    Discarded:\t%u\n  Calculations:\n    Residuals:\t%u\n"
      "    Jacobian:\t%u\n  Events:\t%u\n    State:\t%u\n    Time:\t%u %s\n    State Sel.:\t%u\n"
      "    Other:\t%u\n  Matrix:\n%s    Decomp:\t%u\n    Solve:\t%u\n  States:\t%i\n%s\n",
      st.validSteps + st.discardedSteps, st.validSteps, st.discardedSteps, st.residualCalls,
      st.jacobians, st.stateEvents + st.timeEvents + st.stateSelectEvents + st.otherEvents,
      st.stateEvents, st.timeEvents, reinit, st.stateSelectEvents, st.otherEvents, codeGen,
      st.decompositions, st.solves, si->sd.size.nx, groups);
}

void NUV_PrintStatistics(NUV_SolverInstance* si) {
  char text[2000];
  NUV_FormatStatistics(si, text, sizeof text);
  std::printf("%s", text);
}

void NUV_FormatRootStatistics(NUV_SolverInstance* si, char* text, size_t capacity) {
  const NUV_SolverStatistics& st = si->stats;
  size_t used = 0;
  // Needs a capacity of at least 1; the text is then terminated whichever parts follow.
  text[0] = '\0';
  const double residuals = static_cast<double>(st.residualCalls);
  if (si->sd.size.nzf > 0 && si->settings.zeros > 0) {
    const long location = CVodeGetRootLocationCalls();
    // Detection is the remainder of the root calls. With 500 calls, 120 of them for location, 40
    // state events and 1000 residual calls, detection is 380, the average 3.0, and the shares 12.0
    // % and 38.0 %.
    const long detection = static_cast<long>(st.rootCalls) - location;
    const double average =
        st.stateEvents > 0 ? static_cast<double>(location) / st.stateEvents : 0.0;
    const double share = residuals > 0.0 ? 100.0 / residuals : 0.0;
    const int written = std::snprintf(
        text, capacity,
        "  Details:\n    Root calls:\t\t%u\n    Root location:\t%li\n    Root detection:\t%li\n"
        "    Avg. root location:\t%.1f\n    Root location:\t%.1f %%\n    Root detection:\t%.1f %%\n",
        st.rootCalls, location, detection, average, location * share, detection * share);
    used = written > 0 ? static_cast<size_t>(written) : 0;
    // snprintf returns the length the full text would have had, so used can reach capacity or
    // more. Going on would make the unsigned capacity - used zero or wrap to a huge size.
    if (used >= capacity) return;
  }
  // One Jacobian is charged one call per state, or one per column group when effJac is positive.
  // With 4 groups, 50 Jacobians and 1000 residual calls the share is 20.0 %.
  const double columns = si->settings.effJac <= 0 ? si->sd.size.nx : static_cast<double>(st.groups);
  const double jacobianShare = residuals > 0.0 ? columns * st.jacobians * 100.0 / residuals : 0.0;
  std::snprintf(text + used, capacity - used, "    RHS calls for Jac:\t%.1f %%\n", jacobianShare);
}

// Returns 0 without writing when there are no root functions or zeros is not positive; otherwise
// the result is the writer's.
int32_t NUV_WriteRootCounters(NUV_SolverInstance* si, const char* fileName) {
  const int32_t nz = si->sd.size.nzf;
  if (nz <= 0 || si->settings.zeros <= 0) return 0;
  std::vector<int32_t> counts(static_cast<size_t>(nz), 0);
  // counts has exactly nz slots, so the integrator's counters are copied only if it has as many
  // root functions. Otherwise zeros are written.
  if (si->cvodeMem && static_cast<CVodeMem>(si->cvodeMem)->nrtfn == nz)
    CVodeGetRootCounters(si->cvodeMem, counts.data());
  return NUV_WriteRootCounts(fileName, counts.data(), nz);
}

void NUV_CountDiscreteChanges(int32_t* counters, const NUV_DiscreteRefs* discrete,
                              const NUV_ValueSet* pre) {
  // k runs on through reals, integers and strings, so counters needs a slot for each of them in
  // that order. With 2 reals and 3 integers the first string uses slot 5.
  if (!counters || !discrete || !pre) return;
  int32_t k = 0;
  for (int32_t i = 0; i < discrete->nReal; ++i, ++k)
    if (*discrete->realRefs[i] != pre->reals[i]) counters[k]++;
  for (int32_t i = 0; i < discrete->nInt; ++i, ++k)
    if (discrete->ints[i] != pre->ints[i]) counters[k]++;
  for (int32_t i = 0; i < discrete->nString; ++i, ++k) {
    // A null string counts as empty, so going from null to "" is no change.
    const char* now = discrete->strings[i] ? discrete->strings[i] : "";
    const char* before = pre->strings[i] ? pre->strings[i] : "";
    if (std::strcmp(now, before) != 0) counters[k]++;
  }
}

void NUV_CountSignChanges(int32_t* counters, const NUV_SystemData* sd) {
  if (!counters || !sd) return;
  // Only functions marked as evaluated are compared. Counts add up over calls, since nothing is
  // reset here.
  for (int32_t i = 0; i < sd->size.nzf; ++i)
    if (sd->zfEvaluated[i] && sd->zfSignInUse[i] != sd->zfOldSign[i]) counters[i]++;
}
