// The packaged units inside a host process that sets what ordinary programs set: a locale with a
// decimal comma, upward rounding, floating-point traps, flush-to-zero and raised flags, a SIGFPE
// disposition of its own. Each case runs in a forked child: a reference run of the unit in the
// default environment, then the same run of a fresh copy in the host's environment. The second
// run's values and messages must be the reference's bit for bit, the host's environment must be
// the same after every export as before it, and the unit's logger callback must run in it.
#include <gtest/gtest.h>

#include <fenv.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "forked_run.h"
#include "fresh_unit.h"
#include "host_units.h"
#include "model_description_reader.h"

namespace {

using hostunits::HostUnit;
using hostunits::Input;
using hostunits::RefOf;
using testmaster::ForkedOutcome;

#ifndef HOST_SLOWDOWN
#define HOST_SLOWDOWN 1
#endif
constexpr int kTimeoutSeconds = 60 * HOST_SLOWDOWN;
constexpr int kSteps = 100;
constexpr double kStep = 1e-3;
constexpr int kTraps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

// ---------------------------------------------------------------------------------------------
// What the host has set

struct HostState {
  std::string globalLocale;
  locale_t threadLocale;
  std::string decimalPoint;
  fenv_t fp;
  struct sigaction fpe;
};

HostState CaptureHost() {
  HostState s;
  const char* global = setlocale(LC_ALL, nullptr);
  s.globalLocale = global ? global : "(none)";
  s.threadLocale = uselocale(static_cast<locale_t>(nullptr));
  s.decimalPoint = localeconv()->decimal_point;
  fegetenv(&s.fp);
  sigaction(SIGFPE, nullptr, &s.fpe);
  return s;
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%#x", value);
  return text;
}

// What differs between two states, "" when nothing does.
std::string Differences(const HostState& want, const HostState& got) {
  std::string d;
  if (got.globalLocale != want.globalLocale)
    d += " global locale " + got.globalLocale + " instead of " + want.globalLocale + ";";
  if (got.threadLocale != want.threadLocale) d += " thread locale changed;";
  if (got.decimalPoint != want.decimalPoint)
    d += " decimal point '" + got.decimalPoint + "' instead of '" + want.decimalPoint + "';";
#if defined(__x86_64__)
  if (got.fp.__mxcsr != want.fp.__mxcsr)
    d += " MXCSR " + Hex(got.fp.__mxcsr) + " instead of " + Hex(want.fp.__mxcsr) + ";";
  if (got.fp.__control_word != want.fp.__control_word)
    d += " x87 control word " + Hex(got.fp.__control_word) + " instead of " +
         Hex(want.fp.__control_word) + ";";
  if ((got.fp.__status_word ^ want.fp.__status_word) & 0x3F)
    d += " x87 flags " + Hex(got.fp.__status_word & 0x3Fu) + " instead of " +
         Hex(want.fp.__status_word & 0x3Fu) + ";";
#else
  if (std::memcmp(&got.fp, &want.fp, sizeof got.fp) != 0) d += " floating-point environment;";
#endif
  const bool gotInfo = got.fpe.sa_flags & SA_SIGINFO;
  const bool wantInfo = want.fpe.sa_flags & SA_SIGINFO;
  if (gotInfo != wantInfo || (gotInfo ? got.fpe.sa_sigaction != want.fpe.sa_sigaction
                                      : got.fpe.sa_handler != want.fpe.sa_handler))
    d += " SIGFPE disposition;";
  return d;
}

// Calls exports and compares the host's state after each with the one just before it, and inside
// each logger callback of the unit with the one before the export that made it; the first
// difference of each export is reported. The host's own code runs between the calls, never
// between a capture and the call; it raises flags of its own, which a host that looks at its
// flags clears before each call, so that a flag the unit leaves raised is seen.
class HostWatch {
 public:
  explicit HostWatch(bool clearsFlags = true) : clearsFlags_(clearsFlags) {}

  template <class Export>
  auto Call(const std::string& name, Export&& call) {
    if (clearsFlags_) feclearexcept(FE_ALL_EXCEPT);
    before_ = CaptureHost();
    const auto result = call();
    Check(name + " changed the host's");
    return result;
  }
  void InCallback() { Check("the logger callback ran with the host's"); }
  const std::string& report() const { return report_; }

 private:
  void Check(const std::string& what) {
    const std::string d = Differences(before_, CaptureHost());
    if (!d.empty() && seen_.insert(what).second) report_ += what + d + "\n";
  }
  bool clearsFlags_;
  HostState before_{};
  std::set<std::string> seen_;
  std::string report_;
};

// ---------------------------------------------------------------------------------------------
// One run of a unit

struct RunRecord {
  std::vector<double> values;    // every real variable after each step
  std::vector<std::string> log;  // status and text of every message, the folder left out
  std::string failure;
};

std::vector<fmi2ValueReference> RealVariables(const std::string& modelDescription) {
  std::vector<fmi2ValueReference> refs;
  for (const mdreader::ScalarVariable& v :
       mdreader::ParseModelDescription(modelDescription).variables)
    if (v.type == "Real")
      refs.push_back(static_cast<fmi2ValueReference>(
          std::stoul(mdreader::Get(v.attributes, "valueReference"))));
  return refs;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// A message as two runs can compare it: the unpacked folder left out, and in a message of CPU
// time every number (digits with the separator between them) replaced by '#'.
std::string Comparable(const std::string& message, const std::string& folder) {
  const std::string text = Replaced(message, folder, "<folder>");
  if (text.find("CPU time") == std::string::npos) return text;
  std::string masked;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i]));
    const bool separator = (text[i] == '.' || text[i] == ',') && i > 0 &&
                           std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                           i + 1 < text.size() &&
                           std::isdigit(static_cast<unsigned char>(text[i + 1]));
    if (!digit && !separator)
      masked += text[i];
    else if (masked.empty() || masked.back() != '#')
      masked += '#';
  }
  return masked;
}

// The exports a run does not need, each called once on the live instance with arguments that
// ask for nothing or are refused.
void CallTheOtherExports(const testmaster::Fmi2Functions& f, fmi2Component c, HostWatch* w) {
  fmi2ValueReference vr = 0;
  fmi2Real real = 0.0;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = fmi2False;
  fmi2String text = nullptr;
  fmi2Status status = fmi2OK;
  w->Call("fmi2GetTypesPlatform", [&] { return f.fmi2GetTypesPlatform(); });
  w->Call("fmi2GetVersion", [&] { return f.fmi2GetVersion(); });
  w->Call("fmi2SetDebugLogging", [&] { return f.fmi2SetDebugLogging(c, fmi2True, 0, nullptr); });
  w->Call("fmi2GetInteger", [&] { return f.fmi2GetInteger(c, &vr, 0, &integer); });
  w->Call("fmi2GetBoolean", [&] { return f.fmi2GetBoolean(c, &vr, 0, &boolean); });
  w->Call("fmi2GetString", [&] { return f.fmi2GetString(c, &vr, 0, &text); });
  w->Call("fmi2SetInteger", [&] { return f.fmi2SetInteger(c, &vr, 0, &integer); });
  w->Call("fmi2SetBoolean", [&] { return f.fmi2SetBoolean(c, &vr, 0, &boolean); });
  w->Call("fmi2SetString", [&] { return f.fmi2SetString(c, &vr, 0, &text); });
  fmi2FMUstate state = nullptr;
  w->Call("fmi2GetFMUstate", [&] { return f.fmi2GetFMUstate(c, &state); });
  size_t size = 0;
  w->Call("fmi2SerializedFMUstateSize",
          [&] { return f.fmi2SerializedFMUstateSize(c, state, &size); });
  std::vector<fmi2Byte> bytes(state ? size : 16);
  w->Call("fmi2SerializeFMUstate",
          [&] { return f.fmi2SerializeFMUstate(c, state, bytes.data(), bytes.size()); });
  fmi2FMUstate copy = nullptr;
  w->Call("fmi2DeSerializeFMUstate",
          [&] { return f.fmi2DeSerializeFMUstate(c, bytes.data(), bytes.size(), &copy); });
  w->Call("fmi2SetFMUstate", [&] { return f.fmi2SetFMUstate(c, copy ? copy : state); });
  w->Call("fmi2FreeFMUstate", [&] { return f.fmi2FreeFMUstate(c, &copy); });
  w->Call("fmi2FreeFMUstate", [&] { return f.fmi2FreeFMUstate(c, &state); });
  w->Call("fmi2GetDirectionalDerivative",
          [&] { return f.fmi2GetDirectionalDerivative(c, &vr, 0, &vr, 0, &real, &real); });
  w->Call("fmi2SetRealInputDerivatives",
          [&] { return f.fmi2SetRealInputDerivatives(c, &vr, 0, &integer, &real); });
  w->Call("fmi2GetRealOutputDerivatives",
          [&] { return f.fmi2GetRealOutputDerivatives(c, &vr, 0, &integer, &real); });
  w->Call("fmi2CancelStep", [&] { return f.fmi2CancelStep(c); });
  w->Call("fmi2GetStatus", [&] { return f.fmi2GetStatus(c, fmi2DoStepStatus, &status); });
  w->Call("fmi2GetRealStatus",
          [&] { return f.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &real); });
  w->Call("fmi2GetIntegerStatus",
          [&] { return f.fmi2GetIntegerStatus(c, fmi2DoStepStatus, &integer); });
  w->Call("fmi2GetBooleanStatus",
          [&] { return f.fmi2GetBooleanStatus(c, fmi2Terminated, &boolean); });
  w->Call("fmi2GetStringStatus", [&] { return f.fmi2GetStringStatus(c, fmi2DoStepStatus, &text); });
}

// The communication points of a run, computed before the host sets its rounding.
std::vector<double> CommunicationPoints() {
  std::vector<double> points;
  for (int n = 0; n <= kSteps; ++n) points.push_back(n * kStep);
  return points;
}

// Loads a fresh copy of the unit and runs it: instantiated, set up, initialised with its inputs,
// the steps between the points with every real variable read after each, every other export
// once, terminated, reset and freed. `afterInstantiation` lets the host change its environment
// there.
RunRecord RunUnit(const HostUnit& unit, const std::vector<double>& points, HostWatch* w,
                  const std::function<void()>& afterInstantiation = {}) {
  RunRecord r;
  testmaster::FreshUnit fresh(unit.name);
  testmaster::TestMaster& master = fresh.master;
  const testmaster::Fmi2Functions& f = fresh.fmi();
  const std::string& md = fresh.fmu.modelDescription;
  const std::vector<fmi2ValueReference> reals = RealVariables(md);
  std::vector<fmi2ValueReference> inputs;
  std::vector<double> inputValues;
  for (const Input& in : unit.inputs) {
    inputs.push_back(RefOf(md, in.name));
    inputValues.push_back(in.value);
  }
  master.SetLogHook([w] { w->InCallback(); });
  const auto fail = [&](const std::string& what) {
    if (r.failure.empty()) r.failure = what + "\n" + master.LogText();
  };
  const auto ok = [&](const char* call, fmi2Status got) {
    if (got != fmi2OK) fail(std::string(call) + " answered " + std::to_string(got));
    return got == fmi2OK;
  };

  const std::string uri = fresh.fmu.ResourcesUri();
  const fmi2CallbackFunctions* callbacks = master.callbacks();
  fmi2Component c = w->Call("fmi2Instantiate", [&] {
    return f.fmi2Instantiate("host", fmi2CoSimulation, fresh.guid.c_str(), uri.c_str(), callbacks,
                             fmi2False, fmi2True);
  });
  if (!c) {
    fail("fmi2Instantiate gave no instance");
    return r;
  }
  if (afterInstantiation) afterInstantiation();
  bool going =
      ok("fmi2SetupExperiment",
         w->Call("fmi2SetupExperiment",
                 [&] { return f.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0); })) &&
      ok("fmi2EnterInitializationMode",
         w->Call("fmi2EnterInitializationMode",
                 [&] { return f.fmi2EnterInitializationMode(c); })) &&
      ok("fmi2SetReal",
         w->Call(
             "fmi2SetReal",
             [&] { return f.fmi2SetReal(c, inputs.data(), inputs.size(), inputValues.data()); })) &&
      ok("fmi2ExitInitializationMode",
         w->Call("fmi2ExitInitializationMode", [&] { return f.fmi2ExitInitializationMode(c); }));
  std::vector<double> values(reals.size());
  for (int n = 0; going && n < kSteps; ++n) {
    const double t = points[n];
    const double h = points[n + 1] - points[n];
    going =
        ok("fmi2DoStep", w->Call("fmi2DoStep", [&] { return f.fmi2DoStep(c, t, h, fmi2True); })) &&
        ok("fmi2GetReal", w->Call("fmi2GetReal", [&] {
          return f.fmi2GetReal(c, reals.data(), reals.size(), values.data());
        }));
    if (going) r.values.insert(r.values.end(), values.begin(), values.end());
  }
  if (going) {
    CallTheOtherExports(f, c, w);
    w->Call("fmi2Terminate", [&] { return f.fmi2Terminate(c); });
    w->Call("fmi2Reset", [&] { return f.fmi2Reset(c); });
  }
  w->Call("fmi2FreeInstance", [&] {
    master.FreeInstance(c);
    return 0;
  });
  for (const testmaster::LogRecord& record : master.log())
    r.log.push_back(std::to_string(record.status) + " " + record.category + ": " +
                    Comparable(record.message, fresh.fmu.folder));
  return r;
}

// What differs between a run and the reference, "" when nothing does.
std::string Compare(const RunRecord& reference, const RunRecord& run) {
  if (!reference.failure.empty()) return "the reference run failed: " + reference.failure;
  if (!run.failure.empty()) return run.failure;
  std::string d;
  if (run.values.size() != reference.values.size()) {
    d += std::to_string(run.values.size()) + " values instead of " +
         std::to_string(reference.values.size()) + "\n";
  } else {
    for (size_t i = 0; i < run.values.size(); ++i) {
      if (std::memcmp(&run.values[i], &reference.values[i], sizeof(double)) != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "value %zu is %.17g instead of %.17g (and maybe more)\n",
                      i, run.values[i], reference.values[i]);
        d += text;
        break;
      }
    }
  }
  for (size_t i = 0; i < run.log.size() || i < reference.log.size(); ++i) {
    const std::string got = i < run.log.size() ? run.log[i] : "(nothing)";
    const std::string want = i < reference.log.size() ? reference.log[i] : "(nothing)";
    if (got != want) {
      d += "message " + std::to_string(i) + " is\n  " + got + "\ninstead of\n  " + want + "\n";
      break;
    }
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// The locale with a decimal comma, made once for the whole program

class GermanLocale : public ::testing::Environment {
 public:
  static const std::string& Folder() { return folder_; }
  static const std::string& Problem() { return problem_; }

  void SetUp() override {
    if (std::system("command -v localedef > /dev/null 2>&1") != 0) {
      problem_ = "localedef is not installed (Debian package locales)";
      return;
    }
    char pattern[] = "/tmp/host-locale-XXXXXX";
    if (!mkdtemp(pattern)) {
      problem_ = "cannot create a temporary folder";
      return;
    }
    folder_ = pattern;
    // localedef warns about details of the source files it does not need; its answer is the test.
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + folder_ + "/de_DE.UTF-8' > /dev/null 2>&1";
    std::system(command.c_str());
    if (access((folder_ + "/de_DE.UTF-8/LC_NUMERIC").c_str(), R_OK) != 0)
      problem_ = "localedef could not make de_DE.UTF-8";
  }
  void TearDown() override {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }

 private:
  static std::string folder_;
  static std::string problem_;
};
std::string GermanLocale::folder_;
std::string GermanLocale::problem_;

[[maybe_unused]] const ::testing::Environment* const kGermanLocale =
    ::testing::AddGlobalTestEnvironment(new GermanLocale);

// In the child: the locale the host asks for by name, found in the folder made above.
locale_t NewGermanLocale() {
  setenv("LOCPATH", GermanLocale::Folder().c_str(), 1);
  return newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
}

bool SetGermanGlobalLocale() {
  setenv("LOCPATH", GermanLocale::Folder().c_str(), 1);
  return setlocale(LC_ALL, "de_DE.UTF-8") != nullptr && localeconv()->decimal_point[0] == ',';
}

// ---------------------------------------------------------------------------------------------
// The cases

struct HostCase {
  const char* name;
  bool needsLocale;
  bool keepsFlags;  // the host keeps flags raised; else it clears them before each export
  // Sets the host's environment before the unit is loaded; false when it could not.
  bool (*beforeLoading)();
  // Changes it after instantiation, or null.
  void (*afterInstantiation)();
};

bool Nothing() { return true; }

void SetRaisedFlagsAndFlushToZero() {
  fesetround(FE_TOWARDZERO);
  feraiseexcept(FE_INEXACT | FE_UNDERFLOW | FE_DIVBYZERO);
#if defined(__x86_64__)
  unsigned mxcsr;
  __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= 0x8040u | 0x2u;  // flush to zero, denormals are zero, the denormal flag
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

const HostCase kCases[] = {
    {"DecimalCommaLocaleBeforeLoading", true, false, SetGermanGlobalLocale, nullptr},
    {"DecimalCommaLocaleAfterInstantiation", true, false, Nothing, [] { SetGermanGlobalLocale(); }},
    {"DecimalCommaThreadLocale", true, false,
     [] {
       const locale_t german = NewGermanLocale();
       return german != nullptr && uselocale(german) != nullptr;
     },
     nullptr},
    {"UpwardRounding", false, false, [] { return fesetround(FE_UPWARD) == 0; }, nullptr},
    {"TrapsEnabled", false, false, [] { return feenableexcept(kTraps) != -1; }, nullptr},
    {"TrapsEnabledAfterInstantiation", false, false, Nothing, [] { feenableexcept(kTraps); }},
    {"RaisedFlagsFlushToZeroAndRoundingTowardZero", false, true,
     [] {
       SetRaisedFlagsAndFlushToZero();
       return true;
     },
     nullptr},
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

class HostEnvironment : public ::testing::TestWithParam<std::tuple<HostUnit, HostCase>> {};

TEST_P(HostEnvironment, RunsAsInTheDefaultEnvironmentAndGivesTheHostsBack) {
  const HostUnit& unit = std::get<0>(GetParam());
  const HostCase& host = std::get<1>(GetParam());
  if (access(testmaster::FmuArchivePath(unit.name).c_str(), R_OK) != 0)
    GTEST_SKIP() << unit.name << " is not built";
  if (host.needsLocale && !GermanLocale::Problem().empty())
    GTEST_SKIP() << "no locale with a decimal comma: " << GermanLocale::Problem();
  const ForkedOutcome outcome = testmaster::RunForked(
      [&]() -> std::string {
        // The modelling-tool units warn when their installation variable is missing.
        setenv("KOR", "/tmp", 1);
        const std::vector<double> points = CommunicationPoints();
        HostWatch referenceWatch;
        const RunRecord reference = RunUnit(unit, points, &referenceWatch);
        std::string report;
        if (!referenceWatch.report().empty())
          report = "in the default environment:\n" + referenceWatch.report();
        if (!host.beforeLoading()) return report + "the host could not set its environment";
        HostWatch watch(!host.keepsFlags);
        const RunRecord run = RunUnit(unit, points, &watch, host.afterInstantiation);
        return report + Compare(reference, run) + watch.report();
      },
      kTimeoutSeconds);
  EXPECT_EQ(outcome.kind, ForkedOutcome::kPassed)
      << unit.name << " " << host.name << " " << testmaster::Describe(outcome);
}

INSTANTIATE_TEST_SUITE_P(Units, HostEnvironment,
                         ::testing::Combine(::testing::ValuesIn(hostunits::kUnits),
                                            ::testing::ValuesIn(kCases)),
                         hostunits::UnitAndCaseName());

// ---------------------------------------------------------------------------------------------
// Quellmark's traps against the host's SIGFPE disposition

volatile sig_atomic_t g_hostHandlerCalls = 0;
void HostHandler(int) {
  g_hostHandlerCalls = g_hostHandlerCalls + 1;
  _exit(3);  // returning would run the faulting instruction again
}

struct Disposition {
  const char* name;
  void (*handler)(int);
};

// A host that sets its own SIGFPE disposition after the first calls: a step whose rack force
// makes the model trap fails with a message; the host lives, its handler is not called and its
// disposition is in force after the step.
TEST(QuellmarkTraps, AStepThatTrapsFailsWithAMessageUnderTheHostsOwnDisposition) {
  if (access(testmaster::FmuArchivePath("Quellmark").c_str(), R_OK) != 0)
    GTEST_SKIP() << "Quellmark is not built";
  const Disposition dispositions[] = {{"SIG_DFL", SIG_DFL}, {"a handler of its own", HostHandler}};
  for (const Disposition& disposition : dispositions) {
    SCOPED_TRACE(disposition.name);
    const ForkedOutcome outcome = testmaster::RunForked(
        [&]() -> std::string {
          testmaster::FreshUnit fresh("Quellmark");
          testmaster::TestMaster& master = fresh.master;
          const std::string& md = fresh.fmu.modelDescription;
          const fmi2ValueReference force = RefOf(md, "rackForce");
          fmi2Component c = fresh.Instantiate("host");
          if (!c || master.Initialize(c) != fmi2OK) return "no instance\n" + master.LogText();
          std::string report;
          for (int n = 0; n < 3; ++n)
            if (master.DoStep(c, n * kStep, kStep) != fmi2OK)
              return "step failed\n" + master.LogText();
          struct sigaction action;
          std::memset(&action, 0, sizeof action);
          action.sa_handler = disposition.handler;
          sigemptyset(&action.sa_mask);
          sigaction(SIGFPE, &action, nullptr);
          HostWatch watch;
          master.ClearLog();
          master.SetReal(c, force, 1e300);
          const double t = 3 * kStep;
          const fmi2Status trapped =
              watch.Call("fmi2DoStep", [&] { return master.DoStep(c, t, kStep); });
          if (trapped == fmi2OK) report += "the step with a rack force of 1e300 answered fmi2OK\n";
          if (!master.Logged("***Floating Point exception!***"))
            report += "no floating-point message:\n" + master.LogText();
          if (g_hostHandlerCalls != 0) report += "the host's handler ran\n";
          return report + watch.report();
        },
        kTimeoutSeconds);
    EXPECT_EQ(outcome.kind, ForkedOutcome::kPassed) << testmaster::Describe(outcome);
  }
}

}  // namespace
