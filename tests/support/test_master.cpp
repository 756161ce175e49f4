/*
 * Drives an FMI 2 co-simulation unit from a test: finds and unpacks packages, loads the library,
 * calls its exports and keeps what it logs. The wrappers call through the function table and then
 * hand the arguments and status to Trace, which stores them while tracing is on. The unit calls
 * back into Logger, which finds its master through the environment pointer, and into Allocate and
 * Release, whose counters belong to the whole process. Instances enter live_ in Instantiate and
 * leave it in FreeInstance or Unload, so the clean-up at the end frees just what is left.
 */
#include "test_master.h"

#include "call_log.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef TESTMASTER_UNIT_DIR
#error "TESTMASTER_UNIT_DIR must name the folder of the built units"
#endif
#ifndef TESTMASTER_FMU_DIR
#error "TESTMASTER_FMU_DIR must name the folder of the packaged units"
#endif
#ifndef TESTMASTER_TEST_UNIT_DIR
#error "TESTMASTER_TEST_UNIT_DIR must name the folder of the units built for the tests"
#endif

namespace testmaster {

namespace {

// Blocks from allocateMemory still held; process-wide because the callbacks carry
// no environment pointer.
long g_outstanding = 0;
// Counts failed requests as well, unlike the counter above.
long g_allocationCalls = 0;

// Binary mode keeps the bytes as they are. Failure to open throws, while an empty file gives "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string UnitLibraryPath(const std::string& unitName) {
  return std::string(TESTMASTER_UNIT_DIR) + "/" + unitName + ".so";
}

std::string FmuArchivePath(const std::string& unitName) {
  return std::string(TESTMASTER_FMU_DIR) + "/" + unitName + ".fmu";
}

std::string TestUnitArchivePath(const std::string& unitName) {
  return std::string(TESTMASTER_TEST_UNIT_DIR) + "/" + unitName + ".fmu";
}

// Under TMPDIR where it is set, as a forked child's is (forked_run.h).
ExtractedFmu::ExtractedFmu(const std::string& fmuPath) {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/fmu-test-XXXXXX";
  // mkdtemp replaces the six X in place, so the pattern holds the real folder name from here on.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  folder = pattern;
  const std::string command = "unzip -q -o '" + fmuPath + "' -d '" + folder + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot unpack " + fmuPath);
  modelDescription = ReadFile(folder + "/modelDescription.xml");
}

// A failed removal is printed and not thrown, because an exception leaving a destructor would end
// the process.
ExtractedFmu::~ExtractedFmu() {
  const std::string command = "rm -rf '" + folder + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", folder.c_str());
}

std::string ExtractedFmu::LibraryPath(const std::string& unitName) const {
  return folder + "/binaries/linux64/" + unitName + ".so";
}

std::string ExtractedFmu::ResourcesUri() const { return "file://" + folder + "/resources/"; }

// Searches the text of the root's opening tag without parsing it. The space in the key stops a
// match on the tail of a longer name: asking for "Version" does not find fmiVersion="2.0".
std::string ExtractedFmu::RootAttribute(const std::string& attribute) const {
  const size_t root = modelDescription.find("<fmiModelDescription");
  if (root == std::string::npos) return "";
  const size_t end = modelDescription.find('>', root);
  const std::string tag = modelDescription.substr(root, end - root);
  const std::string key = " " + attribute + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  const size_t begin = at + key.size();
  return tag.substr(begin, tag.find('"', begin) - begin);
}

// RTLD_NOLOAD yields a handle only for a library that is already loaded. That handle adds a
// reference, which dlclose gives back; otherwise the question itself would keep the library
// loaded.
bool LibraryLoaded(const std::string& libraryPath) {
  void* handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

// RTLD_NOW makes unresolved functions fail here and not in the middle of a test; RTLD_LOCAL keeps
// the unit's symbols from serving libraries loaded later.
TestMaster::TestMaster(const std::string& libraryPath) {
  handle_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
// Expanded once per entry of the function list: the name serves as the string to look up, as the
// table's member and, with TYPE appended, as the pointer type to cast to.
#define TESTMASTER_RESOLVE(ret, name, args)                              \
  functions_.name = reinterpret_cast<name##TYPE>(dlsym(handle_, #name)); \
  if (!functions_.name) throw std::runtime_error("missing export " #name);
  FMI2_FUNCTION_LIST(TESTMASTER_RESOLVE)
#undef TESTMASTER_RESOLVE
  callbacks_.logger = &TestMaster::Logger;
  callbacks_.allocateMemory = &TestMaster::Allocate;
  callbacks_.freeMemory = &TestMaster::Release;
  // A null stepFinished tells the unit that its steps must complete before fmi2DoStep returns.
  callbacks_.stepFinished = nullptr;
  // Logger gets this pointer back as env. The unit is also given the address of callbacks_, so the
  // master must stay in place while instances live.
  callbacks_.componentEnvironment = this;
}

// The order matters: instances are freed while the library's code is still mapped, and the list is
// cleared so that the destructor does not free them again. A second call finds nothing left to do.
void TestMaster::Unload() {
  for (fmi2Component c : live_) functions_.fmi2FreeInstance(c);
  live_.clear();
  // The old pointers would lead into unmapped code after dlclose. Functions a test put into the
  // table are dropped as well.
  functions_ = Fmi2Functions{};
  if (handle_ && dlclose(handle_) != 0)
    throw std::runtime_error(std::string("dlclose failed: ") + dlerror());
  handle_ = nullptr;
}

TestMaster::~TestMaster() {
  for (fmi2Component c : live_) functions_.fmi2FreeInstance(c);
  // The library stays loaded: the process-wide state of a unit lives as long as the
  // process does, as it would under a master that keeps its units loaded.
}

// Formats the unit's printf-style message and keeps it as a record. The hook runs before the
// formatting, and also for a null message, which is recorded as empty text.
void TestMaster::Logger(fmi2ComponentEnvironment env, fmi2String instanceName, fmi2Status status,
                        fmi2String category, fmi2String message, ...) {
  auto* self = static_cast<TestMaster*>(env);
  if (self && self->logHook_) self->logHook_();
  std::string text;
  if (message) {
    va_list args;
    va_start(args, message);
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // pass that writes.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, message, copy);
    va_end(copy);
    if (length > 0) {
      // vsnprintf also writes a terminating zero, which the count leaves out: a 7-character
      // message needs 8 bytes, and the string is then cut back to 7.
      text.resize(static_cast<size_t>(length) + 1);
      std::vsnprintf(text.data(), text.size(), message, args);
      text.resize(static_cast<size_t>(length));
    }
    va_end(args);
  }
  LogRecord record{instanceName ? instanceName : "", status, category ? category : "", text};
  // Without an environment there is no master to keep the record, so the text goes to standard
  // error instead.
  if (!self) {
    std::fprintf(stderr, "log without environment: %s\n", text.c_str());
    return;
  }
  if (self->echo_)
    std::fprintf(stderr, "[%s] %d %s: %s\n", record.instanceName.c_str(), status,
                 record.category.c_str(), text.c_str());
  self->log_.push_back(std::move(record));
}

// calloc because FMI 2 expects allocateMemory to return zeroed memory. Only a successful request
// raises the outstanding count, so it pairs with Release, which ignores null.
void* TestMaster::Allocate(size_t count, size_t size) {
  ++g_allocationCalls;
  void* memory = std::calloc(count, size);
  if (memory) ++g_outstanding;
  return memory;
}

void TestMaster::Release(void* memory) {
  if (memory) --g_outstanding;
  std::free(memory);
}

fmi2Component TestMaster::Instantiate(const std::string& instanceName, const std::string& guid,
                                      const std::string& resourceUri, bool loggingOn, fmi2Type type,
                                      bool visible) {
  fmi2Component c =
      functions_.fmi2Instantiate(instanceName.c_str(), type, guid.c_str(), resourceUri.c_str(),
                                 &callbacks_, visible, loggingOn);
  // Traced whether or not an instance came back; a null one is recorded as such but does not enter
  // live_.
  Trace("fmi2Instantiate", {},
        {calllog::InstantiateLine(instanceName.c_str(), type, guid.c_str(), resourceUri.c_str(),
                                  visible, loggingOn, c != nullptr)});
  if (c) live_.push_back(c);
  return c;
}

// Takes the instance out of live_ first, so that Unload and the destructor do not free it again.
// One that is not in the list, such as an instance made through fmi(), is still passed to the
// unit.
void TestMaster::FreeInstance(fmi2Component c) {
  for (size_t i = 0; i < live_.size(); ++i) {
    if (live_[i] == c) {
      live_.erase(live_.begin() + static_cast<long>(i));
      break;
    }
  }
  functions_.fmi2FreeInstance(c);
  Trace("fmi2FreeInstance", {}, {calllog::Line("fmi2FreeInstance").Answer("void")});
}

// The export has already run when this is entered, since its status is an argument; only the
// record is added here.
fmi2Status TestMaster::Traced(const char* name, fmi2Status status) {
  Trace(name, {}, {calllog::Line(name).Answer(status)});
  return status;
}

template <class T>
void TestMaster::TraceArray(const char* name, const fmi2ValueReference* vr, size_t nvr,
                            const T* values, bool valuesKnown, fmi2Status status) {
  // Trace would drop the record anyway; leaving now spares building the lines for large arrays.
  if (!tracing_) return;
  std::vector<double> numbers;
  // Numbers are kept for a single value only: setting reference 7 to 2.5 gives {7, 2.5}. A string
  // gives just {7}, as a pointer has no conversion to double, which is why the test below is made
  // at compile time.
  if (nvr == 1) {
    numbers.push_back(double(vr[0]));
    if constexpr (std::is_arithmetic_v<T>) numbers.push_back(double(values[0]));
  }
  Trace(name, std::move(numbers),
        calllog::ArrayLines(name, vr, nvr,
                            valuesKnown ? calllog::Values(values, nvr) : std::vector<std::string>{},
                            status));
}

fmi2Status TestMaster::SetupExperiment(fmi2Component c, double startTime, bool stopDefined,
                                       double stopTime, bool toleranceDefined, double tolerance) {
  // The export takes the tolerance before the times, unlike this method. The record follows the
  // export: a start of 0 with a stop time of 10 and no tolerance gives {0, 0, 0, 1, 10}.
  const fmi2Status status = functions_.fmi2SetupExperiment(c, toleranceDefined, tolerance,
                                                           startTime, stopDefined, stopTime);
  Trace("fmi2SetupExperiment",
        {double(toleranceDefined), tolerance, startTime, double(stopDefined), stopTime},
        {calllog::SetupExperimentLine(toleranceDefined, tolerance, startTime, stopDefined, stopTime,
                                      status)});
  return status;
}

fmi2Status TestMaster::EnterInitialization(fmi2Component c) {
  return Traced("fmi2EnterInitializationMode", functions_.fmi2EnterInitializationMode(c));
}

fmi2Status TestMaster::ExitInitialization(fmi2Component c) {
  return Traced("fmi2ExitInitializationMode", functions_.fmi2ExitInitializationMode(c));
}

// Relies on the order of fmi2Status, where OK and Warning come before the failures. A warning lets
// the sequence go on and is remembered: OK, Warning, OK returns Warning. A worse status returns at
// once, and the remaining calls are not made.
fmi2Status TestMaster::Initialize(fmi2Component c, double startTime) {
  fmi2Status worst = SetupExperiment(c, startTime);
  if (worst > fmi2Warning) return worst;
  fmi2Status s = EnterInitialization(c);
  if (s > worst) worst = s;
  if (worst > fmi2Warning) return worst;
  s = ExitInitialization(c);
  return s > worst ? s : worst;
}

// The master keeps no clock: the caller passes the time of each step and advances it by h.
fmi2Status TestMaster::DoStep(fmi2Component c, double t, double h, bool noSetPrior) {
  const fmi2Status status = functions_.fmi2DoStep(c, t, h, noSetPrior);
  Trace("fmi2DoStep", {t, h}, {calllog::DoStepLine(t, h, noSetPrior, status)});
  return status;
}

fmi2Status TestMaster::Terminate(fmi2Component c) {
  return Traced("fmi2Terminate", functions_.fmi2Terminate(c));
}

fmi2Status TestMaster::GetRealStatus(fmi2Component c, fmi2StatusKind kind, double* value) {
  const fmi2Status status = functions_.fmi2GetRealStatus(c, kind, value);
  // The value is read for the numbers only after OK or a warning, because a failed call need not
  // have written it.
  Trace("fmi2GetRealStatus",
        status <= fmi2Warning ? std::vector<double>{double(kind), *value}
                              : std::vector<double>{double(kind)},
        {calllog::StatusLine("fmi2GetRealStatus", kind, value, status)});
  return status;
}

// fmi2Boolean is an int, so the unit writes into a local and not through the bool pointer. Any
// nonzero answer counts as true, while the record keeps the raw number; a unit that writes nothing
// gives false.
fmi2Status TestMaster::GetBooleanStatus(fmi2Component c, fmi2StatusKind kind, bool* value) {
  fmi2Boolean b = fmi2False;
  const fmi2Status status = functions_.fmi2GetBooleanStatus(c, kind, &b);
  *value = b != fmi2False;
  Trace("fmi2GetBooleanStatus", {double(kind), double(b)},
        {calllog::StatusLine("fmi2GetBooleanStatus", kind, &b, status)});
  return status;
}

fmi2Status TestMaster::SetReal(fmi2Component c, fmi2ValueReference vr, double value) {
  const fmi2Status status = functions_.fmi2SetReal(c, &vr, 1, &value);
  TraceArray("fmi2SetReal", &vr, 1, &value, true, status);
  return status;
}

fmi2Status TestMaster::SetReals(fmi2Component c, const std::vector<fmi2ValueReference>& vr,
                                const std::vector<double>& values) {
  // The export receives one count for both arrays, so a shorter list of values would be read past
  // its end.
  if (vr.size() != values.size()) throw std::invalid_argument("SetReals: sizes differ");
  const fmi2Status status = functions_.fmi2SetReal(c, vr.data(), vr.size(), values.data());
  TraceArray("fmi2SetReal", vr.data(), vr.size(), values.data(), true, status);
  return status;
}

fmi2Status TestMaster::GetReal(fmi2Component c, fmi2ValueReference vr, double* value) {
  const fmi2Status status = functions_.fmi2GetReal(c, &vr, 1, value);
  TraceArray("fmi2GetReal", &vr, 1, value, status <= fmi2Warning, status);
  return status;
}

// Only fmi2OK passes, so a warning fails the test too. The expectation does not stop the test: the
// value is returned regardless, 0.0 if the unit wrote none.
double TestMaster::Real(fmi2Component c, fmi2ValueReference vr) {
  double value = 0.0;
  EXPECT_EQ(GetReal(c, vr, &value), fmi2OK) << "fmi2GetReal of " << vr << "\n" << LogText();
  return value;
}

fmi2Status TestMaster::GetReals(fmi2Component c, const std::vector<fmi2ValueReference>& vr,
                                std::vector<double>* values) {
  // Old contents are discarded, so the result has one entry per reference even when the call
  // fails.
  values->assign(vr.size(), 0.0);
  const fmi2Status status = functions_.fmi2GetReal(c, vr.data(), vr.size(), values->data());
  TraceArray("fmi2GetReal", vr.data(), vr.size(), values->data(), status <= fmi2Warning, status);
  return status;
}

fmi2Status TestMaster::SetInteger(fmi2Component c, fmi2ValueReference vr, int value) {
  const fmi2Status status = functions_.fmi2SetInteger(c, &vr, 1, &value);
  TraceArray("fmi2SetInteger", &vr, 1, &value, true, status);
  return status;
}

fmi2Status TestMaster::GetInteger(fmi2Component c, fmi2ValueReference vr, int* value) {
  const fmi2Status status = functions_.fmi2GetInteger(c, &vr, 1, value);
  TraceArray("fmi2GetInteger", &vr, 1, value, status <= fmi2Warning, status);
  return status;
}

fmi2Status TestMaster::SetBoolean(fmi2Component c, fmi2ValueReference vr, bool value) {
  fmi2Boolean b = value ? fmi2True : fmi2False;
  const fmi2Status status = functions_.fmi2SetBoolean(c, &vr, 1, &b);
  TraceArray("fmi2SetBoolean", &vr, 1, &b, true, status);
  return status;
}

fmi2Status TestMaster::GetBoolean(fmi2Component c, fmi2ValueReference vr, bool* value) {
  fmi2Boolean b = fmi2False;
  const fmi2Status status = functions_.fmi2GetBoolean(c, &vr, 1, &b);
  *value = b != fmi2False;
  TraceArray("fmi2GetBoolean", &vr, 1, &b, status <= fmi2Warning, status);
  return status;
}

// The export takes an array of C strings, here the address of one pointer. It points into the
// caller's string, which this method does not keep.
fmi2Status TestMaster::SetString(fmi2Component c, fmi2ValueReference vr, const std::string& value) {
  fmi2String text = value.c_str();
  const fmi2Status status = functions_.fmi2SetString(c, &vr, 1, &text);
  TraceArray("fmi2SetString", &vr, 1, &text, true, status);
  return status;
}

// Cleared first, so that a unit which writes nothing yields null and not the caller's old pointer.
fmi2Status TestMaster::GetString(fmi2Component c, fmi2ValueReference vr, fmi2String* text) {
  *text = nullptr;
  const fmi2Status status = functions_.fmi2GetString(c, &vr, 1, text);
  TraceArray("fmi2GetString", &vr, 1, text, status <= fmi2Warning, status);
  return status;
}

// Copies the text, so it outlasts later calls of the unit. Null and "" look the same here; the
// overload above tells them apart, and it also does the tracing, so the call is recorded once.
fmi2Status TestMaster::GetString(fmi2Component c, fmi2ValueReference vr, std::string* value) {
  fmi2String text = nullptr;
  const fmi2Status status = GetString(c, vr, &text);
  *value = text ? text : "";
  return status;
}

// A case-sensitive substring search; an empty text matches as soon as one record exists.
bool TestMaster::Logged(const std::string& text) const {
  for (const LogRecord& r : log_)
    if (r.message.find(text) != std::string::npos) return true;
  return false;
}

// Matches the status exactly: counting fmi2Warning leaves errors out.
size_t TestMaster::CountLogged(fmi2Status status) const {
  size_t n = 0;
  for (const LogRecord& r : log_)
    if (r.status == status) ++n;
  return n;
}

std::string TestMaster::CallLogText() const {
  std::string text;
  for (const CallRecord& call : calls_)
    for (const std::string& line : call.lines) text += line + "\n";
  return text;
}

// The status appears as its number, so an fmi2Error from instance "a" starts with "[a] status 3".
std::string TestMaster::LogText() const {
  std::string text;
  for (const LogRecord& r : log_)
    text += "[" + r.instanceName + "] status " + std::to_string(r.status) + " " + r.category +
            ": " + r.message + "\n";
  return text;
}

}  // namespace testmaster

// Both counters are shared by all masters in the process and are not reset here, so a test for
// leaks should compare the count before and after its own work.
long testmaster::TestMaster::OutstandingAllocations() { return testmaster::g_outstanding; }
long testmaster::TestMaster::AllocationCalls() { return testmaster::g_allocationCalls; }
