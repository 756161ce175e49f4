// A small co-simulation master for the project's tests: loads a unit with dlopen,
// resolves its 34 exports, supplies the callbacks and records what the unit logs.
#pragma once

#include "fmi2_api.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testmaster {

struct Fmi2Functions {
#define TESTMASTER_POINTER(ret, name, args) name##TYPE name = nullptr;
  FMI2_FUNCTION_LIST(TESTMASTER_POINTER)
#undef TESTMASTER_POINTER
};

// A call the master made, when it keeps them (SetTracing): the export's name, its numbers (for
// fmi2SetupExperiment toleranceDefined, tolerance, startTime, stopTimeDefined, stopTime; for
// fmi2DoStep the time and the step size; for a get or a set of one value the value reference and
// the value; for a status the kind and the value) and its lines of the call log (call_log.h).
struct CallRecord {
  std::string name;
  std::vector<double> numbers;
  std::vector<std::string> lines;
};

struct LogRecord {
  std::string instanceName;
  fmi2Status status;
  std::string category;
  std::string message;  // the formatted text
};

// True while the library at the path is loaded in the process (by anyone).
bool LibraryLoaded(const std::string& libraryPath);

// Folder of the built unit libraries and of the packaged units (set by the build).
std::string UnitLibraryPath(const std::string& unitName);
std::string FmuArchivePath(const std::string& unitName);
// The package of a unit built for the tests only (kept apart from the deliverables).
std::string TestUnitArchivePath(const std::string& unitName);

// A packaged unit unpacked into a fresh temporary folder, removed again on destruction.
struct ExtractedFmu {
  explicit ExtractedFmu(const std::string& fmuPath);
  ~ExtractedFmu();
  ExtractedFmu(const ExtractedFmu&) = delete;
  ExtractedFmu& operator=(const ExtractedFmu&) = delete;

  std::string folder;
  std::string modelDescription;  // text of modelDescription.xml
  std::string LibraryPath(const std::string& unitName) const;
  std::string ResourcesUri() const;  // "file://" + folder + "/resources/"
  // Value of an attribute of the root element, empty when absent.
  std::string RootAttribute(const std::string& attribute) const;
};

class TestMaster {
 public:
  // Loads the shared library; throws std::runtime_error when it or one of the
  // 34 exports cannot be found.
  explicit TestMaster(const std::string& libraryPath);
  ~TestMaster();
  TestMaster(const TestMaster&) = delete;
  TestMaster& operator=(const TestMaster&) = delete;

  // Frees the instances still live and unloads the library, as a master does between the runs
  // of a sweep; nothing of the unit may be called afterwards.
  void Unload();

  const Fmi2Functions& fmi() const { return functions_; }
  // The exports this master's calls go to: a test may put a function of its own in the place of
  // one, to stand in for a unit that answers otherwise.
  Fmi2Functions& exports() { return functions_; }
  const fmi2CallbackFunctions* callbacks() const { return &callbacks_; }

  fmi2Component Instantiate(const std::string& instanceName, const std::string& guid,
                            const std::string& resourceUri, bool loggingOn = false,
                            fmi2Type type = fmi2CoSimulation, bool visible = false);
  void FreeInstance(fmi2Component c);

  fmi2Status SetupExperiment(fmi2Component c, double startTime, bool stopDefined = false,
                             double stopTime = 0.0, bool toleranceDefined = false,
                             double tolerance = 0.0);
  fmi2Status EnterInitialization(fmi2Component c);
  fmi2Status ExitInitialization(fmi2Component c);
  // setupExperiment, enter and exit initialisation; returns the worst status.
  fmi2Status Initialize(fmi2Component c, double startTime = 0.0);
  fmi2Status DoStep(fmi2Component c, double t, double h, bool noSetPrior = true);
  fmi2Status Terminate(fmi2Component c);
  fmi2Status GetRealStatus(fmi2Component c, fmi2StatusKind kind, double* value);
  fmi2Status GetBooleanStatus(fmi2Component c, fmi2StatusKind kind, bool* value);

  fmi2Status SetReal(fmi2Component c, fmi2ValueReference vr, double value);
  fmi2Status SetReals(fmi2Component c, const std::vector<fmi2ValueReference>& vr,
                      const std::vector<double>& values);
  fmi2Status GetReal(fmi2Component c, fmi2ValueReference vr, double* value);
  // GetReal that fails the calling test's expectations when the status is not OK.
  double Real(fmi2Component c, fmi2ValueReference vr);
  fmi2Status GetReals(fmi2Component c, const std::vector<fmi2ValueReference>& vr,
                      std::vector<double>* values);
  fmi2Status SetInteger(fmi2Component c, fmi2ValueReference vr, int value);
  fmi2Status GetInteger(fmi2Component c, fmi2ValueReference vr, int* value);
  fmi2Status SetBoolean(fmi2Component c, fmi2ValueReference vr, bool value);
  fmi2Status GetBoolean(fmi2Component c, fmi2ValueReference vr, bool* value);
  fmi2Status SetString(fmi2Component c, fmi2ValueReference vr, const std::string& value);
  fmi2Status GetString(fmi2Component c, fmi2ValueReference vr, std::string* value);
  // The unit's text itself (NULL where it gives none), valid until the next call of the unit.
  fmi2Status GetString(fmi2Component c, fmi2ValueReference vr, fmi2String* text);

  // The calls made through this master's functions while tracing is on, in order (not those
  // made through fmi() or exports() directly).
  void SetTracing(bool on) { tracing_ = on; }
  const std::vector<CallRecord>& calls() const { return calls_; }
  // Their lines of the call log, each ended by a line feed.
  std::string CallLogText() const;

  // What the unit logged, in order.
  const std::vector<LogRecord>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // True when some record's message contains the text.
  bool Logged(const std::string& text) const;
  // Number of records with the given status.
  size_t CountLogged(fmi2Status status) const;
  std::string LogText() const;  // every record on a line of its own, for failure output

  // Blocks handed out by allocateMemory and not yet given back through freeMemory.
  static long OutstandingAllocations();
  // Calls of allocateMemory in this process so far.
  static long AllocationCalls();
  void SetLogEcho(bool echo) { echo_ = echo; }
  // Called inside the logger callback, before the record is kept: what the unit's callback
  // sees of the host.
  void SetLogHook(std::function<void()> hook) { logHook_ = std::move(hook); }

 private:
  static void Logger(fmi2ComponentEnvironment env, fmi2String instanceName, fmi2Status status,
                     fmi2String category, fmi2String message, ...);
  static void* Allocate(size_t count, size_t size);
  static void Release(void* memory);

  void* handle_ = nullptr;
  Fmi2Functions functions_;
  fmi2CallbackFunctions callbacks_{};
  std::vector<LogRecord> log_;
  std::vector<fmi2Component> live_;
  bool echo_ = false;
  bool tracing_ = false;
  std::vector<CallRecord> calls_;
  void Trace(const char* name, std::vector<double> numbers, std::vector<std::string> lines) {
    if (tracing_) calls_.push_back({name, std::move(numbers), std::move(lines)});
  }
  // A status-only call (the initialisation mode, fmi2Terminate) traced under its name.
  fmi2Status Traced(const char* name, fmi2Status status);
  // A get or a set over an array, traced with its values (none of a get that failed).
  template <class T>
  void TraceArray(const char* name, const fmi2ValueReference* vr, size_t nvr, const T* values,
                  bool valuesKnown, fmi2Status status);
  std::function<void()> logHook_;
};

}  // namespace testmaster
