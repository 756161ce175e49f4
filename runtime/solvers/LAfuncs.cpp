/*
 * Keeps the single process-wide record of what a linear analysis covers and when it is due: the
 * analysis times, which state slots are free, and the variable ids of controls and observers.
 * SetLADetails fills the lists from arguments. ReadLinearAnalysisFile fills them from a text file,
 * and also loads the times, marks the analysis pending and primes the schedule. DIntegrate then
 * asks whether an analysis is pending and fetches the due time, and each such query can move the
 * shared index forward. A failed fill releases the lists, and a failed file read drops the times
 * as well.
 */
#include "LAfuncs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "filenames.h"
#include "autolinear.h"
#include "koratexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "platform.h"
#include "unit_kept.h"
#include "valuestreams.h"

namespace {

// Initialised by position, so these values must follow the member order of LADetails.
LADetails details = {
    /*nStates*/ 0,           /*nExtraStates*/ 0, /*nFixed*/ 0,
    /*isFree*/ nullptr,      /*nControls*/ 0,
    /*controlIds*/ nullptr,  /*nObservers*/ 0,   /*observerIds*/ nullptr,
    /*laReal1*/ 0,
    /*laReal2*/ 0,           /*laReal3*/ 0,      /*count*/ 0,
    /*laTimes*/ nullptr,     /*laTimeIndex*/ 0,
    /*nextLATime*/ 1e30,     /*laPending*/ 0,    /*firstCall*/ 1,
    /*fullBaseName*/ nullptr};

constexpr int kLineSize = 2048;
// Stands for "no analysis time", both as the stored next time and as the returned one, so a
// comparison with a smaller t finds nothing due.
constexpr double kNone = 1e30;

// The counts go to zero together with the pointers, so no loop over a count reaches a freed array.
// The state counts stay, because IsLAStateFree treats a null list as all free.
void ReleaseLists() {
  std::free(details.isFree);
  std::free(details.controlIds);
  std::free(details.observerIds);
  details.isFree = details.controlIds = details.observerIds = nullptr;
  details.nFixed = details.nControls = details.nObservers = 0;
}

// The record keeps its lists, times and base name from call to call and from run to run; they go
// back to the heap with the library (unit_kept.h).
struct ReleasedWithTheLibrary {
  ~ReleasedWithTheLibrary() {
    ReleaseLists();
    std::free(details.laTimes);
    details.laTimes = nullptr;
    // Without times the count must be 0 too, since NextLinearAnalysisTime indexes laTimes by it.
    details.count = 0;
    std::free(details.fullBaseName);
    details.fullBaseName = nullptr;
  }
};
UnitKept<ReleasedWithTheLibrary> detailsRelease;

// A new array of count ints all set to value; null when it cannot be allocated.
int32_t* NewIntArray(int count, int32_t value) {
  // At least one element is requested, because malloc of zero bytes may return null and callers
  // take null as a failed allocation.
  auto* array = static_cast<int32_t*>(
      std::malloc(sizeof(int32_t) * static_cast<size_t>(count > 0 ? count : 1)));
  if (array)
    for (int i = 0; i < count; ++i) array[i] = value;
  return array;
}

// The next line that holds more than blanks, without its leading blanks.
bool ReadLine(FILE* file, char* line) {
  // A line of more than 2047 characters arrives in pieces, each handled as a line of its own.
  while (std::fgets(line, kLineSize, file)) {
    char* start = line;
    while (*start == ' ' || *start == '\t') ++start;
    // The carriage return is tested as well, so an empty line with a CR LF ending is skipped too.
    if (*start == '\0' || *start == '\n' || *start == '\r') continue;
    // The ranges overlap, hence memmove; the extra byte carries the terminator along.
    if (start != line) std::memmove(line, start, std::strlen(start) + 1);
    return true;
  }
  return false;
}

// Integers spread over any number of lines, starting with the text after a count.
class IntStream {
 public:
  IntStream(FILE* file, const char* rest) : file_(file), text_(rest ? rest : "") {}
  // Takes the next number from the buffered text and reads a further line only when nothing but
  // white space is left. It returns false at the end of the file or at text that is not a number;
  // that text is not consumed, so another call fails at the same place.
  bool Next(int* value) {
    for (;;) {
      const char* p = text_.c_str() + position_;
      char* end = nullptr;
      long v = std::strtol(p, &end, 10);
      if (end != p) {
        position_ += static_cast<size_t>(end - p);
        // A number beyond the int range is no index: -1 fails every range check.
        *value = v < INT_MIN || v > INT_MAX ? -1 : static_cast<int>(v);
        return true;
      }
      while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
      if (*p) return false;  // something that is not a number
      char line[kLineSize];
      if (!ReadLine(file_, line)) return false;
      text_ = line;
      position_ = 0;
    }
  }

 private:
  FILE* file_;
  std::string text_;
  size_t position_ = 0;
};

// The text after the first integer of a line.
const char* AfterFirstNumber(const char* line) {
  char* end = nullptr;
  std::strtol(line, &end, 10);
  return end;
}

void ResetFirstCallAtEnd() { KorResetIntAtEnd(&details.firstCall, 1); }

// Old numbered Jacobian files of this run: "<name>.jac" and at most two more characters,
// and "." with the batch extension when there is one. Removed through the file system.
void DeleteOldJacobianFiles() {
  const char* jac = GetJacFileName();
  if (!jac) return;
  std::filesystem::path prefixPath(jac);
  std::string prefix = prefixPath.filename().string();
  std::filesystem::path directory = prefixPath.parent_path();
  if (directory.empty()) directory = ".";
  const char* batch = GetBatchExtension();
  std::string suffix = batch ? std::string(".") + batch : std::string();
  std::error_code error;
  // Names are collected first and removed after the loop, so the directory does not change while
  // it is being iterated.
  std::vector<std::filesystem::path> doomed;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    // The length test also keeps the unsigned subtraction for extra from wrapping below zero.
    if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    if (!suffix.empty() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    size_t extra = name.size() - prefix.size() - suffix.size();
    // With prefix "a.jac" and suffix ".b", "a.jac12.b" has 9 - 5 - 2 = 2 extra characters and
    // goes, while "a.jac123.b" has 3 and stays.
    if (extra <= 2) doomed.push_back(entry.path());
  }
  for (const auto& path : doomed) PlatformRemoveFile(path.string().c_str());
}

}  // namespace

// The arrays inside the record can be freed and replaced by a later SetLADetails or
// ReadLinearAnalysisFile, so their pointers must not be kept across those calls.
const LADetails* GetLADetailsRecord() { return &details; }

// Fills the record without a file: every slot starts free, and controls and observers are picked
// from the id tables by zero-based selections. Returns 0, or -1 with all lists released when a
// count or selection is out of range, storage fails, or there are no slots, controls or observers
// at all. The analysis times and the pending flag are left alone.
int SetLADetails(int nStates, int nExtraStates, int maxControls, int maxObservers, int nControls,
                 int nObservers, const int* controlSelection, const int* observerSelection,
                 const int* controlIdTable, const int* observerIdTable, double, double r1,
                 double r2, double r3) {
  details.nStates = nStates;
  details.nExtraStates = nExtraStates;
  details.laReal1 = r1;
  details.laReal2 = r2;
  details.laReal3 = r3;
  details.nFixed = 0;
  auto fail = [] {
    ReleaseLists();
    return -1;
  };
  int slots = nStates + nExtraStates;
  if (slots >= 1) {
    int32_t* isFree = NewIntArray(slots, 1);
    if (!isFree) return fail();
    std::free(details.isFree);
    details.isFree = isFree;
  }
  // The selected entries of an id table; false on a bad count or selection.
  auto select = [](int count, int maximum, const int* selection, const int* table,
                   int32_t* countOut, int32_t** idsOut) {
    if (count < 0 || count > maximum) return false;
    *countOut = count;
    if (count == 0) return true;
    int32_t* ids = NewIntArray(count, 0);
    if (!ids) return false;
    // The new array belongs to the record before it is filled, so a bad selection below leaves it
    // to be freed by fail.
    std::free(*idsOut);
    *idsOut = ids;
    for (int k = 0; k < count; ++k) {
      if (selection[k] < 0 || selection[k] >= maximum) return false;
      ids[k] = table[selection[k]];
    }
    return true;
  };
  if (!select(nControls, maxControls, controlSelection, controlIdTable, &details.nControls,
              &details.controlIds) ||
      !select(nObservers, maxObservers, observerSelection, observerIdTable, &details.nObservers,
              &details.observerIds) ||
      slots + nControls + nObservers == 0)
    return fail();
  return 0;
}

void GetLADetails(int* nFixed, int* nControls, int* nObservers, int* nStates, double* r1,
                  double* r2, double* r3) {
  *nFixed = details.nFixed;
  *nControls = details.nControls;
  *nObservers = details.nObservers;
  *nStates = details.nStates;
  *r1 = details.laReal1;
  *r2 = details.laReal2;
  *r3 = details.laReal3;
}

// A missing list or a slot outside the known range counts as free, since only slots explicitly
// listed as fixed hold 0.
int IsLAStateFree(int slot) {
  if (!details.isFree || slot < 0 || slot >= details.nStates + details.nExtraStates) return 1;
  return details.isFree[slot];
}

// For this and the observer lookup, k must lie from 0 to one below the matching count from
// GetLADetails.
int GetLAControlId(int k) { return details.controlIds[k]; }
int GetLAObserverId(int k) { return details.observerIds[k]; }
int IsLinearAnalysisPending() { return details.laPending; }

// Returns one due time per call, or 1e30 when none is due. The first call only primes the index to
// the earliest time not before t. With times 1 and 2 primed at 0, calls at t = 3 return 1, then 2,
// then 1e30; that last call clears the pending flag, so the flag is still set when the final time
// is handed out.
double NextLinearAnalysisTime(double t) {
  if (details.firstCall) {
    ResetFirstCallAtEnd();
    details.firstCall = 0;
    int i = 0;
    while (i < details.count && !(t <= details.laTimes[i])) ++i;
    details.laTimeIndex = i;
    details.nextLATime = i < details.count ? details.laTimes[i] : kNone;
  } else if (t >= details.nextLATime) {
    double due = details.nextLATime;
    ++details.laTimeIndex;
    details.nextLATime =
        details.laTimeIndex < details.count ? details.laTimes[details.laTimeIndex] : kNone;
    return due;
  }
  if (details.laTimeIndex >= details.count) details.laPending = 0;
  return kNone;
}

// Gives up the analysis and takes over the file, closing it when not null. The message appears
// once, and only if more than one time was announced or automated linearization is active, which
// is then switched off. The count has to be tested before it is cleared.
void AbandonLinearAnalysisFile(FILE* file, const char* message) {
  bool printed = false;
  if (details.count > 1) {
    KorFprintf(stderr, "%s\n", message);
    printed = true;
  }
  if (ALA_IsActive()) {
    if (!printed) KorFprintf(stderr, "%s\n", message);
    KorFprintf(stderr, "Automated linearization has been disabled.\n");
    ALA_SwitchOff();
  }
  details.count = 0;
  std::free(details.laTimes);
  details.laTimes = nullptr;
  ReleaseLists();
  if (file) std::fclose(file);
}

void ReadLinearAnalysisFile(const char* fileName, int nStates, int nVariables, double t0, double r1,
                            double r2, double r3) {
  details.nStates = nStates;
  details.laReal1 = r1;
  details.laReal2 = r2;
  details.laReal3 = r3;
  const char* base = GetFullCircuitName();
  std::free(details.fullBaseName);
  // Renewed before the file is opened, so the name is current even when the read then fails.
  details.fullBaseName = base ? KorStrdup(base, "ReadLinearAnalysisFile") : nullptr;

  const char* cantRead = "Can't read linear analysis file";
  details.count = 0;
  FILE* file = fileName ? std::fopen(fileName, "r") : nullptr;
  if (!file) return AbandonLinearAnalysisFile(nullptr, cantRead);
  char line[kLineSize];
  int count = 0;
  if (!ReadLine(file, line) || std::sscanf(line, "%d", &count) != 1)
    return AbandonLinearAnalysisFile(file, cantRead);
  // A count below 1 is not an error: the file is closed without a message.
  if (count < 1) {
    details.count = 0;
    std::fclose(file);
    return;
  }
  // Stored before the checks below, because AbandonLinearAnalysisFile decides by it whether to
  // print.
  details.count = count;
  // Counts that the rest of the file cannot hold fail as their reading would, before
  // they drive an allocation.
  if (count > StreamItemRoom(file)) return AbandonLinearAnalysisFile(file, cantRead);
  std::free(details.laTimes);
  details.laTimes = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(count)));
  if (!details.laTimes)
    return AbandonLinearAnalysisFile(file, "Can't allocate storage for linear analysis times");
  for (int i = 0; i < count; ++i) {
    // A time that is not a number cannot be ordered among the others.
    if (!ReadLine(file, line) || std::sscanf(line, "%le", &details.laTimes[i]) != 1 ||
        std::isnan(details.laTimes[i]))
      return AbandonLinearAnalysisFile(file, cantRead);
  }
  // The file may list times in any order, but NextLinearAnalysisTime walks them upwards.
  std::sort(details.laTimes, details.laTimes + count);

  int nFixed = 0, nExtra = details.nExtraStates;
  if (!ReadLine(file, line)) return AbandonLinearAnalysisFile(file, cantRead);
  // The second number is optional: "2 fixed states 3" sets both, while "2" alone keeps the
  // extra-state count already in the record.
  int read = std::sscanf(line, "%d fixed states %d", &nFixed, &nExtra);
  if (read < 1) return AbandonLinearAnalysisFile(file, cantRead);
  const char* badFixed = "Error in specification of fixed states in linear analysis file";
  // The file need not list the extra slots, so their count is bounded by the system's
  // variables rather than by what follows.
  if (nFixed < 0 || nStates < 0 || nExtra < 0 || nExtra > nVariables ||
      nFixed > static_cast<long long>(nStates) + nExtra)
    return AbandonLinearAnalysisFile(file, badFixed);
  if (nFixed > StreamItemRoom(file)) return AbandonLinearAnalysisFile(file, cantRead);
  details.nExtraStates = nExtra;
  details.nFixed = nFixed;
  int slots = nStates + nExtra;
  if (slots > 0) {
    int32_t* isFree = NewIntArray(slots, 1);
    if (!isFree) return AbandonLinearAnalysisFile(file, "Can't allocate storage for states");
    std::free(details.isFree);
    details.isFree = isFree;
  }
  if (nFixed > 0) {
    // Starts with empty text, so the slot numbers are read from the line after the count, unlike
    // the ids below.
    IntStream numbers(file, nullptr);
    for (int k = 0; k < nFixed; ++k) {
      int slot = 0;
      if (!numbers.Next(&slot)) return AbandonLinearAnalysisFile(file, cantRead);
      if (slot < 0 || slot >= slots) return AbandonLinearAnalysisFile(file, badFixed);
      details.isFree[slot] = 0;
    }
  }
  // Controls, then observers: a count, followed by that many variable ids.
  auto readIds = [&](int32_t** target, int32_t* countOut, const char* noStorage,
                     const char* badId) -> bool {
    int n = 0;
    if (!ReadLine(file, line) || std::sscanf(line, "%d", &n) != 1) {
      AbandonLinearAnalysisFile(file, cantRead);
      return false;
    }
    *countOut = n > 0 ? n : 0;
    if (n < 1) return true;
    const char* rest = AfterFirstNumber(line);  // the ids may begin on the count's line
    // A number needs a digit and a separator, so a rest of L characters holds at most (L + 1) / 2
    // of them: "7 8 9" has 5 characters and 3 numbers.
    if (n > StreamItemRoom(file) + static_cast<long long>(std::strlen(rest) + 1) / 2) {
      AbandonLinearAnalysisFile(file, cantRead);
      return false;
    }
    int32_t* ids = NewIntArray(n, 0);
    if (!ids) {
      AbandonLinearAnalysisFile(file, noStorage);
      return false;
    }
    std::free(*target);
    *target = ids;
    // The stream is dropped after n ids along with any text left on its line, so the next count
    // must begin a new line.
    IntStream numbers(file, rest);
    for (int k = 0; k < n; ++k) {
      int id = 0;
      if (!numbers.Next(&id)) {
        AbandonLinearAnalysisFile(file, cantRead);
        return false;
      }
      if (id < 0 || id >= nVariables) {
        AbandonLinearAnalysisFile(file, badId);
        return false;
      }
      ids[k] = id;
    }
    return true;
  };
  if (!readIds(&details.controlIds, &details.nControls,
               "Can't allocate storage for control variables",
               "Error in specification of control variable in linear analysis file"))
    return;
  if (!readIds(&details.observerIds, &details.nObservers,
               "Can't allocate storage for observer variables",
               "Error in specification of observer variable in linear analysis file"))
    return;
  long n = static_cast<long>(slots) - nFixed;
  // Total entries of the four matrices. Two free states, no extra ones, one control and one
  // observer give 2 * 4 + 1 = 9, a 3 by 3 system. With every state fixed and only controls listed
  // it is 0, and there is nothing to analyse.
  long size = (n + nExtra) * (n + details.nControls + details.nObservers) +
              static_cast<long>(details.nControls) * details.nObservers;
  if (size == 0)
    return AbandonLinearAnalysisFile(
        file, "Arrays A, B, C and D are all null, can't do linear analysis\n");
  // Set before the priming call below, which clears it again when all times lie before t0.
  // Resetting firstCall makes that call prime the index, so the next query can already return a
  // time equal to t0.
  details.laPending = 1;
  DeleteOldJacobianFiles();
  details.firstCall = 1;
  NextLinearAnalysisTime(t0);
  std::fclose(file);
}
