/*
 * Writes run diagnostics of a GlobalSystem as text and keeps one saved copy of its state.
 * IncrementStepControlCount raises the counters; WriteStepCountHistory and WritePerfEventSC write
 * only those that moved, sharing one array of last written values. The event writers return at
 * once until OpenPerfFile has opened the analyzer file, and ClosePerfFile ends that file and
 * releases the discontinuity log. Snapshots work apart from this: a save copies times and value
 * arrays into the system's single snapshot, and a restore copies them back. Hooks held for the
 * whole process connect the linear analysis and the drivers' print times.
 */
#include "perffile.h"

#include <cstdlib>
#include <string>

#include "discon.h"
#include "disclog.h"
#include "filenames.h"
#include "koratexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"

namespace {

// One set serves all systems of the process. The struct is copied in by SetPerfFileAnalysisHooks,
// so the caller's own need not outlive that call.
PerfFileAnalysisHooks analysis = {nullptr, nullptr, nullptr};

// Describes the lines that the event writers produce: the separator and the property order must
// match their formats, as in "SC;time;pairs". The events_desc element stays open here and is
// closed by kHeaderEnd, so that the optional descriptions can go in between.
constexpr const char* kHeaderStart[] = {
    "<korperf>\n",
    "   <header run_analysis=\"true\" doc_version=\"1\">\n",
    "      <events_desc separator=\";\">\n",
    "         <event_desc id=\"SC\">\n",
    "            <property index=\"1\" key=\"time\" type=\"double\"/>\n",
    "            <property index=\"2\" key=\"var_id_counts\" type=\"string\"/>\n",
    "         </event_desc>\n",
};
constexpr const char* kHeaderAnalysis[] = {
    "         <event_desc id=\"LA\">\n",
    "            <property index=\"1\" key=\"time\" type=\"double\"/>\n",
    "            <property index=\"2\" key=\"instantaneous_freq\" type=\"double\"/>\n",
    "            <property index=\"3\" key=\"maximum_freq\" type=\"double\"/>\n",
    "            <property index=\"4\" key=\"instantaneous_damping\" type=\"double\"/>\n",
    "         </event_desc>\n",
};
constexpr const char* kHeaderDisc[] = {
    "         <event_desc id=\"DISC\">\n",
    "            <property index=\"1\" key=\"time\" type=\"double\"/>\n",
    "            <property index=\"2\" key=\"submodelname_counts\" type=\"string\"/>\n",
    "         </event_desc>\n",
};
constexpr const char* kHeaderEnd[] = {
    "      </events_desc>\n",
    "   </header>\n",
};

bool AnalysisActive() { return analysis.isActive && analysis.isActive(); }

// A system without a discontinuity record gets time 0 in its event lines.
double EvaluationTime(const GlobalSystem* system) {
  return system->discontinuity ? system->discontinuity->evaluationTime : 0;
}

bool DiscLoggingOn(const GlobalSystem* system) {
  return system->discLog && system->discLog->loggingOn;
}

// Writes the pairs of the unknowns whose count changed since the last write and marks
// them written.
template <class WritePair>
void ForEachChangedCount(GlobalSystem* system, WritePair write) {
  for (int i = 0; i < system->nUnknowns; ++i) {
    int count = system->stepControlCounts[i];
    // With counts 3, 0, 5 and written values 3, 0, 4 only the pair 3,5 goes out. The written
    // values are common to both writers, so a change is reported by whichever of them runs first
    // and not again by the other.
    if (count != system->stepControlCountsWritten[i]) {
      write(i + 1, count);
      system->stepControlCountsWritten[i] = count;
    }
  }
}

// One line of a text file, at most 2048 characters, with its line feed.
bool ReadTitleLine(FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    // Characters beyond the limit are still read and dropped, so the next call starts at the next
    // line of the file and the titles stay in step with the states.
    if (line.size() < 2048) line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A blank line still holds its line feed and counts as read; false means that the file ended
  // before any character.
  return !line.empty();
}

void ReleaseSnapshotArrays(SystemSnapshot* snapshot) {
  std::free(snapshot->y);
  std::free(snapshot->discrete);
  std::free(snapshot->v);
  // Null pointers make a second release harmless, and a null y tells RestoreSnapshot that there is
  // nothing to copy.
  snapshot->y = snapshot->discrete = snapshot->v = nullptr;
}

SnapshotPrintTimeHooks printTimes = {nullptr, nullptr, nullptr, nullptr};

void CopyValues(double* to, const double* from, int count) {
  for (int i = 0; i < count; ++i) to[i] = from[i];
}

// The explicit and the DAE save both end here and share the one snapshot, so each save replaces
// the previous one, whichever driver made it. The array sizes come from the system at the time of
// the first save; the counts must not grow afterwards.
void SaveSnapshot(GlobalSystem* system, double t, double nextPrintTime) {
  if (!system->snapshot) CreateSystemSnapshot(system);
  SystemSnapshot* snapshot = system->snapshot;
  snapshot->nextPrintTime = nextPrintTime;
  snapshot->time = t;
  snapshot->lastOutputTime = system->lastOutputTime;
  CopyValues(snapshot->y, system->y, system->nUnknowns);
  CopyValues(snapshot->v, system->v, system->nVars);
  if (system->nDiscrete > 0) CopyValues(snapshot->discrete, system->discrete, system->nDiscrete);
}

// Nothing to restore from a system that never saved.
bool RestoreSnapshot(GlobalSystem* system) {
  SystemSnapshot* snapshot = system->snapshot;
  if (!snapshot || !snapshot->y) return false;
  system->time = snapshot->time;
  system->lastOutputTime = snapshot->lastOutputTime;
  CopyValues(system->y, snapshot->y, system->nUnknowns);
  CopyValues(system->v, snapshot->v, system->nVars);
  if (system->nDiscrete > 0) CopyValues(system->discrete, snapshot->discrete, system->nDiscrete);
  return true;
}

}  // namespace

// Unknown 1 is counted in element 0. A null system also gives 0.
int IncrementStepControlCount(GlobalSystem* system, int unknown) {
  if (!system || unknown < 1 || unknown > system->nUnknowns) return 0;
  return ++system->stepControlCounts[unknown - 1];
}

void WriteStepCountHistory(GlobalSystem* system, int close) {
  // Once closed, the history stays closed: opening it again with "w" would erase what was written.
  if (system->stepCountFileClosed) return;
  if (!system->stepCountFile) {
    const char* name = GetErrFileName();
    // The file is opened on the first call that needs it. After a failed open the pointer stays
    // null, so the next call tries again.
    FILE* file = name ? std::fopen(name, "w") : nullptr;
    if (!file) return;
    system->stepCountFile = file;
    std::fprintf(file, "#2.0 11.0.0\n");
  }
  FILE* file = system->stepCountFile;
  std::fprintf(file, "%25.14f", EvaluationTime(system));
  ForEachChangedCount(
      system, [&](int unknown, int count) { std::fprintf(file, " %d,%d", unknown, count); });
  std::fprintf(file, "\n");
  std::fflush(file);
  // The closing call has already written its own line by now, so the last changes are in the file.
  if (close) {
    std::fclose(file);
    system->stepCountFile = nullptr;
    system->stepCountFileClosed = 1;
  }
}

void WritePerfEventSC(GlobalSystem* system) {
  FILE* file = system->perfFile;
  if (!file) return;
  // The time is padded with zeros to 25 characters: 0.5 becomes 000005.00000000000000e-01.
  std::fprintf(file, "SC;%025.14e;", EvaluationTime(system));
  ForEachChangedCount(
      system, [&](int unknown, int count) { std::fprintf(file, "%d,%d ", unknown, count); });
  std::fprintf(file, "\n");
  std::fflush(file);
}

void WritePerfEventDISC(GlobalSystem* system) {
  FILE* file = system->perfFile;
  DiscLog* log = system->discLog;
  // DiscLoggingOn has to be tested first, because it also rules out a null log before entryCount
  // is read.
  if (!DiscLoggingOn(system) || !file || log->entryCount < 1) return;
  std::fprintf(file, "DISC;%025.14e;", EvaluationTime(system));
  for (int i = 0; i < log->entryCount; ++i) {
    const DiscLogEntry* entry = log->sortedEntries[i];
    if (entry->entryKind == KOR_DISCON_MESSAGE_DISCONTINUITY) {
      char* shown = nullptr;
      int shownInstance = 0;
      // On success the alias replaces both the name and the instance number, and the returned
      // string is freed here. Otherwise the entry's own name and number are shown in the same
      // form, name-instance,count.
      if (GetInstanceAlias(entry->submodelName, &shown, entry->submodelInstance, &shownInstance)) {
        std::fprintf(file, "%s-%d,%d ", shown, shownInstance, entry->eventCount);
        std::free(shown);
      } else {
        std::fprintf(file, "%s-%d,%d ", entry->submodelName, entry->submodelInstance,
                     entry->eventCount);
      }
    } else if (entry->entryKind == KOR_DISCON_MESSAGE_USER) {
      std::fprintf(file, "%s,%d ", "DYNAMIC_INPUT_CHANGE", entry->eventCount);
    }
    std::fflush(file);
  }
  std::fprintf(file, "\n");
  std::fflush(file);
  // Reached only after the entries were written; the early return above leaves the log as it is.
  ClearDiscLog(log);
}

void OpenPerfFile(GlobalSystem* system, double from, double to) {
  // Installed before the file is opened. If the open fails, the callback finds no file and
  // ClosePerfFile returns without doing anything.
  KorInstallAtEndOn(system, ClosePerfFileAtEnd, 0);
  // Runs before AnalysisActive is asked below, so the header reflects the state that init leaves
  // behind.
  if (analysis.init) analysis.init(from, to);
  InitDiscLog(system->discLog, KOR_DISCLOG_DEFAULT_CAPACITY);
  if (system->perfFile) return;  // already open: keep it
  const char* name = GetPerfFileName();
  FILE* file = name ? std::fopen(name, "w") : nullptr;
  if (!file) {
    KorFprintf(stdout, "\nUnable to open the performance analyzer file \n");
    return;
  }
  system->perfFile = file;
  for (const char* line : kHeaderStart) std::fputs(line, file);
  // The LA and DISC descriptions depend on what is switched on at this moment; the header is not
  // rewritten if that changes later.
  if (AnalysisActive())
    for (const char* line : kHeaderAnalysis) std::fputs(line, file);
  if (DiscLoggingOn(system))
    for (const char* line : kHeaderDisc) std::fputs(line, file);
  for (const char* line : kHeaderEnd) std::fputs(line, file);
  std::fflush(file);
}

void ClosePerfFile(GlobalSystem* system) {
  FILE* file = system->perfFile;
  if (!file) return;
  ReleaseDiscLog(system->discLog);
  // The pointer must not outlive the log: with null, DiscLoggingOn reports off for any later
  // event.
  system->discLog = nullptr;
  // The footer belongs inside the korperf element, so it is requested while the file is open and
  // before the closing tag.
  if (AnalysisActive() && analysis.writeFooter) analysis.writeFooter();
  std::fprintf(file, "</korperf>\n");
  std::fclose(file);
  // Lets an explicit close and the end-of-run callback both run: the second one finds null and
  // returns.
  system->perfFile = nullptr;
}

void ClosePerfFileAtEnd(int, int) {
  if (GlobalSystem* system = GetGlobalSystem()) ClosePerfFile(system);
}

void SetPerfFileAnalysisHooks(const PerfFileAnalysisHooks* hooks) {
  analysis = hooks ? *hooks : PerfFileAnalysisHooks{nullptr, nullptr, nullptr};
}

void PrintStepControlStatistics(GlobalSystem* system) {
  const char* name = GetStateFileName();
  FILE* titles = name ? std::fopen(name, "r") : nullptr;
  KorFprintf(stdout, "\n");
  std::string line;
  for (int i = 1; i <= system->nUnknowns; ++i) {
    KorFprintf(stdout, "State %2d controlled step %5d times\n", i,
               system->stepControlCounts[i - 1]);
    if (!titles) {
      KorFprintf(stdout, "\n");
    } else if (ReadTitleLine(titles, line)) {
      // The title brings its own line feed, so none is added, unlike in the branches without a
      // title.
      KorFprintf(stdout, "    %s", line.c_str());
    } else {
      std::fclose(titles);
      // When the file has fewer titles than there are states, it is closed here and the remaining
      // states get an empty line. Null also keeps the close after the loop from running twice.
      titles = nullptr;
      KorFprintf(stdout, "\n");
    }
  }
  if (titles) std::fclose(titles);
}

void PrintStateTitle(FILE* stream, int state) {
  GlobalSystem* system = KorRequireSystem("PrintStateTitle");
  if (state < 1 || state > system->nUnknowns) {
    KorFprintf(stderr, "Call to PrintStateTitle ignored.\n");
    KorFprintf(stderr, "State number %d should be in the range 1 to %d\n", state,
               system->nUnknowns);
    return;
  }
  const char* name = GetStateFileName();
  FILE* titles = name ? std::fopen(name, "r") : nullptr;
  if (!titles) {
    KorFprintf(stderr, "Can't open file %s\n", name ? name : "");
    return;
  }
  std::string line;
  // Title lines are matched to states by position, so state 3 needs three reads. A file that ends
  // earlier prints nothing.
  for (int i = 1; i <= state && ReadTitleLine(titles, line); ++i) {
    if (i == state) KorFprintf(stream, " %s\n", line.c_str());
  }
  std::fclose(titles);
}

void CreateSystemSnapshot(GlobalSystem* system) {
  KorCheckSystem(system, "CreateSystemSnapshot");
  if (system->snapshot) return;
  auto* snapshot =
      static_cast<SystemSnapshot*>(KorCalloc(1, sizeof(SystemSnapshot), "CreateSystemSnapshot"));
  system->snapshot = snapshot;  // held before the copies, so teardown releases it
  // The extra element keeps the request above zero bytes for a system without unknowns; the same
  // holds for v. Discrete values are instead left null when there are none.
  snapshot->y = static_cast<double*>(KorCalloc(static_cast<size_t>(system->nUnknowns) + 1,
                                               sizeof(double), "CreateSystemSnapshot"));
  snapshot->v = static_cast<double*>(
      KorCalloc(static_cast<size_t>(system->nVars) + 1, sizeof(double), "CreateSystemSnapshot"));
  if (system->nDiscrete > 0)
    snapshot->discrete = static_cast<double*>(
        KorCalloc(static_cast<size_t>(system->nDiscrete), sizeof(double), "CreateSystemSnapshot"));
}

void FreeSystemSnapshotArrays(SystemSnapshot* snapshot) {
  if (snapshot) ReleaseSnapshotArrays(snapshot);
}

void SaveSystemSnapshot(GlobalSystem* system, double t) {
  double next = printTimes.getExplicit ? printTimes.getExplicit(system) : 1e-30;
  SaveSnapshot(system, t, next);
}

void SaveSystemSnapshotDae(GlobalSystem* system, double t) {
  double next = printTimes.getDae ? printTimes.getDae(system) : 1e-30;
  SaveSnapshot(system, t, next);
}

void RestoreSystemSnapshot(GlobalSystem* system) {
  if (!system->snapshot) return;
  // The driver gets its print time back through the hook, while RestoreSnapshot below handles only
  // the fields of the system itself.
  if (printTimes.setExplicit) printTimes.setExplicit(system, system->snapshot->nextPrintTime);
  RestoreSnapshot(system);
}

void RestoreSystemSnapshotDae(GlobalSystem* system) {
  if (!system->snapshot) return;
  if (printTimes.setDae) printTimes.setDae(system, system->snapshot->nextPrintTime);
  RestoreSnapshot(system);
}

// Frees the snapshot itself as well, unlike FreeSystemSnapshotArrays, which leaves the emptied
// struct in place.
void ReleaseSystemSnapshot(SystemSnapshot* snapshot) {
  if (!snapshot) return;
  ReleaseSnapshotArrays(snapshot);
  std::free(snapshot);
}

void SetSnapshotPrintTimeHooks(const SnapshotPrintTimeHooks* hooks) {
  printTimes = hooks ? *hooks : SnapshotPrintTimeHooks{nullptr, nullptr, nullptr, nullptr};
}

SnapshotPrintTimeHooks GetSnapshotPrintTimeHooks() { return printTimes; }
