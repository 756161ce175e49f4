/*
 * Keeps a system's results file up to date during a run and reads its last full state back when a
 * run continues or reuses old final values. OpenResultsFile comes first: it sets up
 * system->results and the saved-variable flags, then either resumes the old file or creates a new
 * one. KorOutputCall evaluates the model and hands the time to a record slot, so a record goes
 * straight to disk or, in a slave process, into a memory buffer that is later flushed or
 * discarded. The fields headerSize, written and recordCount in ResultsOutput tie these paths
 * together, since they give the place of the next record.
 */
#include "korresults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filenames.h"
#include "getsendnum.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "platform.h"
#include "runflags.h"
#include "runparams.h"
#include "runstats.h"
#include "simoptions.h"

namespace {

constexpr int64_t kSizeLimit = int64_t{1} << 31;  // 2 GB
constexpr size_t kFlagsLineLimit = 2048;

// Null until SetSlaveProcessQuery installs a function; IsSlaveProcess then decides alone.
int (*slaveProcessQuery)() = nullptr;

bool IsSubset(const GlobalSystem* system, const ResultsOutput* out) {
  return out->nSaved < system->nVars;
}

const char* ResultsName() {
  const char* name = GetResultsFileName();
  return name ? name : "";
}

// write may accept fewer bytes than asked, so the loop advances by what was taken. An interrupted
// call is repeated, and a result of 0 counts as failure because the loop would otherwise spin.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t done = ::write(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

// End of file before size bytes gives false, so a truncated file is reported as a failure. The
// buffer may then be partly filled.
bool ReadAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t done = ::read(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

bool SeekTo(int fd, int64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// The failure messages are fatal unless the system has a fatal-message slot.
void FailOpen() {
  KorFatalError(("Cannot open results file '" + std::string(ResultsName()) + "'").c_str());
}
void FailHeaderWrite() {
  KorFatalError(("Cannot write to file '" + std::string(ResultsName()) + "'").c_str());
}
void FailRecordWrite() {
  KorFatalError(("Cannot write to file `" + std::string(ResultsName()) + "'").c_str());
}

// Resetting fd to -1 makes a second call do nothing, which matters because both CloseResultsFile
// and ReleaseResultsOutput come here. Descriptor 0 is valid, hence the test with >=.
void CloseFd(ResultsOutput* out) {
  if (out->fd >= 0) ::close(out->fd);
  out->fd = -1;
}

// Lines of the flags file, each at most kFlagsLineLimit characters (the rest of a
// longer line is dropped).
bool ReadLine(FILE* file, std::string& line) {
  line.clear();
  int c;
  // Tells an empty line (true, with empty text) from the end of the file (false). A last line
  // without a newline is still returned.
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < kFlagsLineLimit) line.push_back(static_cast<char>(c));
  }
  return any;
}

[[noreturn]] void StopInconsistent(int fd, const char* first, const char* second) {
  KorFprintf(stderr, "%s", first);
  KorFprintf(stderr, "%s", second);
  ::close(fd);
  KorExit(1);
}

bool IsContinuationRun(const GlobalSystem* system) {
  return system->runFlags && system->runFlags->continuation;
}

// consistentStart counts only for an implicit model, that is when nStates differs from nUnknowns;
// stabilizing counts for both kinds. Without run flags the answer is no.
bool IsStabilizing(const GlobalSystem* system) {
  const RunFlags* flags = system->runFlags;
  if (!flags) return false;
  bool implicitModel = system->nStates != system->nUnknowns;
  return flags->stabilizing || (implicitModel && flags->consistentStart);
}

// Marks an output evaluation for as long as it runs, also when it stops fatally.
struct OutputCallMark {
  explicit OutputCallMark(GlobalSystem* s) : system(s) { SetOutputCall(system); }
  ~OutputCallMark() { ClearOutputCall(system); }
  GlobalSystem* system;
};

}  // namespace

// Passing null goes back to IsSlaveProcess alone.
void SetSlaveProcessQuery(int (*query)()) { slaveProcessQuery = query; }

ResultsOutput* NewResultsOutput(int nVars) {
  if (nVars < 0) nVars = 0;
  auto* out = static_cast<ResultsOutput*>(KorCalloc(1, sizeof(ResultsOutput), "NewResultsOutput"));
  // Set before the allocations below: on their failure ReleaseResultsOutput closes any fd >= 0,
  // which must not be a descriptor this writer never opened.
  out->fd = -1;
  out->lastTime = -1e30;
  out->nVars = nVars;
  // Only a planned size; KORResOutputResultsSlave allocates the buffer at the first buffered
  // record.
  out->slaveCapacity = 10 * nVars + 10;
  // Room for a subset record followed by the full record: at most 1 + nVars doubles for each. With
  // nVars = 5 and 2 saved, 3 + 6 = 9 of the 12 doubles are used.
  out->record =
      static_cast<double*>(std::calloc(2 * static_cast<size_t>(nVars) + 2, sizeof(double)));
  out->saved = static_cast<int32_t*>(std::calloc(static_cast<size_t>(nVars) + 1, sizeof(int32_t)));
  if (!out->record || !out->saved) {
    ReleaseResultsOutput(out);
    memoryerror("NewResultsOutput");
  }
  return out;
}

void OpenResultsFile(GlobalSystem* system, double* startTime, double* y) {
  KorCheckSystem(system, "OpenResultsFile");
  int resultsOff = system->simOptions ? system->simOptions->resultsOff : 0;
  if (!system->results) {
    NewResultsOutputSlot create =
        system->newResultsOutputSlot ? system->newResultsOutputSlot : NewResultsOutput;
    system->results = create(system->nVars);
  } else {
    // On reopening, the writer and its buffers are kept, while the old descriptor is closed and
    // the counters return to zero. Records still waiting in the slave buffer are dropped.
    ResultsOutput* out = system->results;
    CloseFd(out);
    out->lastTime = -1e30;
    out->written = out->recordCount = out->headerSize = out->nSaved = 0;
    out->slaveEnd = out->slaveFullEnd = out->slaveFlushedCount = 0;
  }
  ResultsOutput* out = system->results;
  // A later open follows the options of its own run, as the first one does.
  out->disabled = resultsOff;

  // Must precede ReadContinuationValues, which checks the old header against nSaved and saved and
  // uses headerSize to find the last record.
  ReadSavedVariableFlags(system);
  int ok = 0;
  // A successful continuation returns here with the old file still open for appending, so its
  // header is not rewritten. If the values cannot be read, the run is turned into an ordinary one
  // and gets a new file.
  if (isconrun()) {
    ReadContinuationValues(system, startTime, y, &ok);
    if (ok) return;
    ClearContinuationRun();
  } else if (isusefinval()) {
    // Has to happen before the open below, because O_TRUNC empties the very file these values come
    // from.
    ReadContinuationValues(system, startTime, y, &ok);
    if (!ok) ClearUseOldFinalValues();
  }
  // Tested after the reads above, so old values are still loaded when results are switched off.
  if (out->disabled) return;

  const char* name = GetResultsFileName();
  int fd = name ? ::open(name, O_RDWR | O_CREAT | O_TRUNC, 0600) : -1;
  if (fd < 0) {
    FailOpen();
    return;
  }
  out->fd = fd;
  std::vector<int32_t> header;
  // The record count starts at 0. With nVars = 5 and variables 1 and 3 saved, the header is 0, -2,
  // 1, 3: 16 bytes, equal to the headerSize of 8 + 4 * 2.
  header.push_back(0);
  header.push_back(IsSubset(system, out) ? -out->nSaved : system->nVars);
  if (IsSubset(system, out))
    for (int i = 0; i < system->nVars; ++i)
      if (out->saved[i]) header.push_back(i);
  if (!WriteAll(fd, header.data(), header.size() * sizeof(int32_t))) FailHeaderWrite();
}

int ReadSavedVariableFlags(GlobalSystem* system) {
  if (!system->results) system->results = NewResultsOutput(system->nVars);
  ResultsOutput* out = system->results;
  int nVars = system->nVars;
  int count = 0;
  const char* name = GetSsfFileName();
  FILE* file = name ? std::fopen(name, "r") : nullptr;
  if (file) {
    std::memset(out->saved, 0, static_cast<size_t>(nVars) * sizeof(int32_t));
    std::string line;
    // Only the first nVars lines are used; the rest is ignored.
    for (int j = 0; j < nVars && ReadLine(file, line); ++j) {
      int flag = 0;
      // An unreadable line leaves its flag at 0 but still uses up its index, so later lines keep
      // matching their variables.
      if (std::sscanf(line.c_str(), "%d", &flag) != 1) continue;
      out->saved[j] = flag;
      if (flag) ++count;
    }
    std::fclose(file);
  } else {
    for (int j = 0; j < nVars; ++j) out->saved[j] = 1;
    count = nVars;
  }
  out->nSaved = count;
  out->headerSize = count < nVars ? 8 + 4 * count : 8;
  return count;
}

// Ends in one of three ways. A missing, unreadable or truncated file returns with *ok = 0 and
// leaves v alone; a header or index list that contradicts the current flags stops the process;
// otherwise v is loaded and *ok is 1.
void ReadContinuationValues(GlobalSystem* system, double* startTime, double*, int* ok) {
  *ok = 0;
  ResultsOutput* out = system->results;
  bool continuation = IsContinuationRun(system);
  const char* name = GetResultsFileName();
  if (!name || ::access(name, R_OK) != 0) return;
  // Opened for writing too, since a continuation run goes on appending through this same
  // descriptor.
  int fd = ::open(name, O_RDWR);
  if (fd < 0) return;

  const char* runText =
      continuation ? "\ncannot perform continuation run.\n" : "\ncannot use old final values.\n";
  int32_t head[2] = {0, 0};
  bool headRead = ReadAll(fd, head, sizeof head);
  int32_t count = head[0], second = head[1];
  int nSaved = out->nSaved;
  // The sign of the second number tells the two layouts apart, and its size must match nSaved.
  // With nSaved = 2, a stored 5 or -3 stops the run. A count below 1 means there is no record to
  // start from.
  if (!headRead || count < 1 || (second > 0 && second != nSaved) ||
      (second < 0 && second != -nSaved))
    StopInconsistent(fd, "\nNumber of variables to be saved has changed,", runText);

  bool subset = IsSubset(system, out);
  int nVars = system->nVars;
  if (subset) {
    std::vector<int32_t> indexes(static_cast<size_t>(nSaved));
    if (!ReadAll(fd, indexes.data(), indexes.size() * sizeof(int32_t))) {
      ::close(fd);
      return;
    }
    // The range tests come first because they guard the access to saved[index].
    for (int32_t index : indexes)
      if (index < 0 || index >= nVars || !out->saved[index])
        StopInconsistent(fd, "\nVariables to be saved are not the same as in the",
                         continuation ? "\nprevious run: cannot perform continuation run.\n"
                                      : "\nprevious run: cannot use old final values.\n");
  }

  int64_t perRecord = 1 + static_cast<int64_t>(subset ? nSaved : nVars);
  // A subset file has its full record after the last record; otherwise the last record is itself
  // full. For nVars = 5 and count = 3, two saved variables give 16 + 3 * 3 * 8 = 88, and all saved
  // give 8 + 2 * 6 * 8 = 104.
  int64_t offset = subset ? out->headerSize + int64_t{count} * perRecord * 8
                          : 8 + (int64_t{count} - 1) * perRecord * 8;
  int64_t written = perRecord * count;
  // The record (t and every value) is read whole before v is touched.
  std::vector<double> last(static_cast<size_t>(nVars) + 1);
  // written is kept in an int32 field, so a larger value is refused before the cast below.
  if (written > INT32_MAX || !SeekTo(fd, offset) ||
      !ReadAll(fd, last.data(), last.size() * sizeof(double))) {
    ::close(fd);
    return;
  }
  if (continuation) {
    *startTime = last[0];
    // Written as a negation so that a NaN time also gives the warning. The run goes on regardless.
    if (!(GetFinalTime() > *startTime))
      KorFprintf(stderr,
                 "\nWarning: continuation run with empty time interval\nstart time = %g s\n"
                 "final time = %g s\n",
                 *startTime, GetFinalTime());
  }
  if (nVars > 0)
    std::memcpy(system->v, last.data() + 1, static_cast<size_t>(nVars) * sizeof(double));
  if (continuation) {
    // Restores the counters so that WriteResultsRecord finds the right place. In the subset
    // example above, written is 9 and the next start is 16 + 9 * 8 = 88, the offset just read.
    out->recordCount = count;
    out->written = static_cast<int32_t>(written);
    // Appending goes on after the last old record, over the old trailing full record.
    if (out->disabled)
      ::close(fd);
    else
      out->fd = fd;
  } else {
    ::close(fd);
  }
  *ok = 1;
}

// An explicit model (nStates equal to nUnknowns) is evaluated through evaluateSlot, an implicit
// one through residualSlot. A changed *flag ends the call before lastOutputTime is set or a record
// is made.
void KorOutputCall(GlobalSystem* system, double t, double* y, double* ydot, int* flag) {
  ResultsOutput* out = system->results;
  if (!out || out->disabled) return;
  int before = *flag;
  CpuTimer(1);
  {
    // The inner block clears the mark before a record slot runs.
    OutputCallMark mark(system);
    if (system->nStates == system->nUnknowns) {
      if (system->evaluateSlot) system->evaluateSlot(system, ydot, y, t, flag);
    } else if (system->residualSlot) {
      system->residualSlot(system, t, y, ydot, system->vPrevious, flag);
    }
  }
  // An event or an error reported by the model: no record; the caller sees the flag.
  if (*flag != before) return;
  system->lastOutputTime = t;
  bool slave = IsSlaveProcess() || (slaveProcessQuery && slaveProcessQuery());
  if (slave) {
    if (system->slaveResultsSlot) system->slaveResultsSlot(system, t);
  } else if (system->resultsRecordSlot) {
    system->resultsRecordSlot(system, t);
  }
}

// Prints the time, then stores the record if a file is open. After a failed open or once the size
// limit has closed the file, the time is still printed but nothing is stored.
void WriteResultsRecord(GlobalSystem* system, double t) {
  ResultsOutput* out = system->results;
  if (!out || out->disabled) return;
  out->lastTime = t;
  bool quiet = system->simOptions && system->simOptions->messageMode == 2;
  if (!quiet && !IsStabilizing(system)) {
    KorFprintf(stdout, "Time = %g\n", t);
    int64_t now = PlatformWallClockSeconds();
    // Flushes at most once per wall-clock second, so that frequent records do not each cost a
    // flush.
    if (now > out->lastConsoleFlush) {
      std::fflush(stderr);
      std::fflush(stdout);
      out->lastConsoleFlush = now;
    }
  }
  if (out->fd < 0) return;

  int nVars = system->nVars;
  int64_t start = out->headerSize + int64_t{out->written} * 8;
  int b = 0;
  out->record[b++] = t;
  for (int i = 0; i < nVars; ++i)
    if (out->saved[i]) out->record[b++] = system->v[i];
  // Taken before the full record is added to b, so that the next record starts on top of that full
  // record. With nVars = 5 and 2 saved, the first call writes 9 doubles but sets written to 3; the
  // next start is 16 + 24 = 40.
  int64_t written = int64_t{out->written} + b;
  if (IsSubset(system, out)) {
    out->record[b++] = t;
    if (nVars > 0)
      std::memcpy(out->record + b, system->v, static_cast<size_t>(nVars) * sizeof(double));
    b += nVars;
  }
  // Checked before the counters change, so the file closes with the count of the records it
  // already holds. The sum counts the new record twice and adds nVars, which stops a little early.
  if ((written + b + nVars) * 8 + out->headerSize >= kSizeLimit) {
    KorFprintf(stderr, "The result file has reached the 2 Gigabytes limit\n");
    KorFprintf(stderr, "and simulation results are no longer being stored.\n");
    KorFprintf(stderr, "To avoid this problem, reduce the number of saved variables\n");
    KorFprintf(stderr, "or increase the print interval.\n\n");
    CloseResultsFile(system);
    return;
  }
  out->written = static_cast<int32_t>(written);
  if (!SeekTo(out->fd, start) ||
      !WriteAll(out->fd, out->record, static_cast<size_t>(b) * sizeof(double))) {
    FailRecordWrite();
    return;
  }
  // The count in the header is rewritten after the data, so a record whose write failed is not
  // counted.
  ++out->recordCount;
  if (!SeekTo(out->fd, 0) || !WriteAll(out->fd, &out->recordCount, sizeof(int32_t)))
    FailRecordWrite();
}

// Appends a record to the memory buffer, growing it when needed, and returns the total record
// count, or 0 when output is off. Nothing reaches the file until FlushResultsSlave.
int KORResOutputResultsSlave(GlobalSystem* system, double t) {
  ResultsOutput* out = system->results;
  if (!out || out->disabled) return 0;
  int nVars = system->nVars;
  // Room after the buffered records for this record and its full record.
  int64_t needed = int64_t{nVars} + out->slaveFullEnd + 1;
  // This record takes 1 + nSaved doubles and its full record 1 + nVars, counted from slaveEnd
  // because the old full record is overwritten. The larger of the two estimates is used.
  int64_t exact = int64_t{out->slaveEnd} + 2 + out->nSaved + nVars;
  if (exact > needed) needed = exact;
  if (!out->slaveBuffer || out->slaveCapacity < needed) {
    // The first allocation takes the planned size, later ones add 10 * nVars + 10: with nVars = 5,
    // 60 and then 120 doubles.
    int64_t capacity =
        out->slaveBuffer ? 10 * int64_t{nVars} + out->slaveCapacity + 10 : out->slaveCapacity;
    if (capacity < needed) capacity = needed;
    if (capacity > INT32_MAX) memoryerror("KORResOutputResultsSlave");
    out->slaveBuffer = static_cast<double*>(
        KorRealloc(out->slaveBuffer, static_cast<size_t>(capacity) * sizeof(double),
                   "KORResOutputResultsSlave"));
    out->slaveCapacity = static_cast<int32_t>(capacity);
  }
  out->lastTime = t;
  double* buffer = out->slaveBuffer;
  int end = out->slaveEnd;
  buffer[end++] = t;
  for (int i = 0; i < nVars; ++i)
    if (out->saved[i]) buffer[end++] = system->v[i];
  // For a subset slaveFullEnd moves on past the full record below, while slaveEnd stays where the
  // next record begins.
  out->slaveEnd = out->slaveFullEnd = end;
  if (IsSubset(system, out)) {
    buffer[end++] = t;
    if (nVars > 0)
      std::memcpy(buffer + end, system->v, static_cast<size_t>(nVars) * sizeof(double));
    out->slaveFullEnd = end + nVars;
  }
  return ++out->recordCount;
}

// Writes the buffered records and the trailing full record in one block, but advances written by
// slaveEnd only, so the next flush overwrites that full record. Without an open file the buffer is
// simply emptied. Reaching the size limit ends the process here, whereas WriteResultsRecord closes
// the file and lets the run go on.
void FlushResultsSlave(GlobalSystem* system) {
  ResultsOutput* out = system->results;
  if (!out || out->disabled) return;
  if (out->fd >= 0) {
    int64_t start = out->headerSize + int64_t{out->written} * 8;
    int64_t written = int64_t{out->written} + out->slaveEnd;
    if ((written + out->slaveEnd + system->nVars) * 8 + out->headerSize >= kSizeLimit) {
      KorFprintf(stderr, "The simulation has been stopped before\n");
      KorFprintf(stderr, "the results file exceeds the 2 GigaBytes limit.\n");
      KorFprintf(stderr, "To avoid this problem, reduce the number of saved variables\n");
      KorFprintf(stderr, "or increase the communication interval.\n\n");
      KorExit(1);
    }
    out->written = static_cast<int32_t>(written);
    if (!SeekTo(out->fd, start) ||
        !WriteAll(out->fd, out->slaveBuffer,
                  static_cast<size_t>(out->slaveFullEnd) * sizeof(double)) ||
        !SeekTo(out->fd, 0) || !WriteAll(out->fd, &out->recordCount, sizeof(int32_t))) {
      FailRecordWrite();
      return;
    }
  }
  out->slaveEnd = out->slaveFullEnd = 0;
  // Marks the point to which DiscardResultsSlave returns.
  out->slaveFlushedCount = out->recordCount;
}

// Forgets the records buffered since the last flush: with 10 flushed and 3 buffered, recordCount
// goes from 13 back to 10. written needs no change, as buffering does not advance it.
void DiscardResultsSlave(GlobalSystem* system) {
  ResultsOutput* out = system->results;
  if (!out) return;
  out->slaveEnd = out->slaveFullEnd = 0;
  out->recordCount = out->slaveFlushedCount;
}

// Gives up the descriptor but keeps counters and buffers, so output calls remain possible.
void CloseResultsFile(GlobalSystem* system) {
  if (system && system->results) CloseFd(system->results);
}

// The caller must drop its own pointer, for instance system->results, because the structure itself
// is freed.
void ReleaseResultsOutput(ResultsOutput* results) {
  if (!results) return;
  CloseFd(results);
  std::free(results->record);
  std::free(results->slaveBuffer);
  std::free(results->saved);
  std::free(results);
}
