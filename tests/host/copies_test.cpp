// A master that gives each worker a copy of a unit of its own loads the unit many times side by
// side, each copy extracted to a folder of its own so that nothing process-wide of one copy is
// another's. Every loaded copy takes its block of thread-local storage from the loader's static
// reserve, whose size is fixed when the process starts: copies of each packaged unit are loaded
// in a fresh process with the loader's default settings until the loader refuses one, and each
// loaded copy answers an export. The counts are printed; each must reach its least.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "test_master.h"

namespace {

// Far above what the reserve holds of any unit: a count that reaches it did not meet the limit.
constexpr int kMostCopies = 400;
constexpr int kChildSeconds = 120;
constexpr const char* kUnitVariable = "UNIT_COPIES_UNIT";
constexpr const char* kReportVariable = "UNIT_COPIES_REPORT";

// The least count of each unit. The reserve is a figure of the C library (1664 bytes and the
// rounding of the process's own block, under 64 bytes), so the count depends on nothing of the
// machine; a few copies below the measured count leave room for a host whose own block rounds
// otherwise. Quellmark's block holds a word more than the others', for its SIGFPE handler.
struct Least {
  const char* unit;
  int copies;
};
constexpr Least kLeast[] = {{"Rydmoor", 66}, {"Torkvale", 66}, {"Quellmark", 50}, {"Ostrand", 66}};

bool Built(const char* unit) { return std::filesystem::exists(testmaster::FmuArchivePath(unit)); }

struct Measured {
  int copies = -1;
  std::string refusal;  // the loader's message for the first copy it refused
  std::string account;  // how the child ended, when it did not report
};

// The count of one unit, measured by this program again in a fresh process: nothing of this
// process's loaded libraries, and the loader's tunables at their defaults.
struct Measurement {
  std::string report = freshprocess::TemporaryFile("unit-copies");
  freshprocess::Child child;

  explicit Measurement(const char* unit) {
    unsetenv("GLIBC_TUNABLES");
    child = freshprocess::Start("UnitCopiesChild.DISABLED_LoadsCopiesUntilRefused",
                                {{kUnitVariable, unit}, {kReportVariable, report}});
  }
  Measured Finish() const {
    Measured measured;
    const freshprocess::Outcome outcome = freshprocess::Finish(child, kChildSeconds);
    const std::vector<char> bytes = freshprocess::ReadBytes(report);
    std::remove(report.c_str());
    const std::string text(bytes.begin(), bytes.end());
    const size_t space = text.find(' ');
    if (!outcome.passed || space == std::string::npos) {
      measured.account = outcome.account;
      return measured;
    }
    measured.copies = std::stoi(text.substr(0, space));
    measured.refusal = text.substr(space + 1);
    return measured;
  }
};

// The units are measured at the same time, each in a process of its own.
TEST(UnitCopies, CopiesOfEachUnitLoadSideBySideInADefaultHostUntilTheStaticTlsIsFull) {
  std::vector<const Least*> units;
  std::vector<std::unique_ptr<Measurement>> measurements;
  for (const Least& least : kLeast)
    if (Built(least.unit)) {
      units.push_back(&least);
      measurements.push_back(std::make_unique<Measurement>(least.unit));
    }
  for (size_t i = 0; i < units.size(); ++i) {
    const Least& least = *units[i];
    SCOPED_TRACE(least.unit);
    const Measured measured = measurements[i]->Finish();
    ASSERT_GE(measured.copies, 0) << measured.account;
    std::printf("%s: %d copies loaded; then \"%s\"\n", least.unit, measured.copies,
                measured.refusal.c_str());
    RecordProperty(std::string(least.unit) + "_copies", measured.copies);
    EXPECT_GE(measured.copies, least.copies);
    EXPECT_NE(measured.refusal.find("cannot allocate memory in static TLS block"),
              std::string::npos)
        << measured.refusal;
  }
}

// The child's side: copies of the unit named in the environment, each a file of its own in a
// folder of its own, loaded and kept loaded until the loader refuses one; each loaded copy's
// fmi2GetVersion answers. Writes "<copies> <the loader's message>" to the report file.
TEST(UnitCopiesChild, DISABLED_LoadsCopiesUntilRefused) {
  const char* unit = std::getenv(kUnitVariable);
  const char* report = std::getenv(kReportVariable);
  ASSERT_TRUE(unit && report);
  const testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath(unit));
  const std::string library = fmu.LibraryPath(unit);
  const std::string copies = fmu.folder + "/copies";
  int loaded = 0;
  std::string refusal = "none up to " + std::to_string(kMostCopies) + " copies";
  for (; loaded < kMostCopies; ++loaded) {
    const std::string folder = copies + "/" + std::to_string(loaded) + "/binaries/linux64";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + unit + ".so";
    std::filesystem::copy_file(library, path);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      refusal = dlerror();
      break;
    }
    const auto version = reinterpret_cast<const char* (*)()>(dlsym(handle, "fmi2GetVersion"));
    ASSERT_TRUE(version) << "copy " << loaded;
    ASSERT_STREQ(version(), "2.0") << "copy " << loaded;
  }
  std::filesystem::remove_all(copies);
  const std::string text = std::to_string(loaded) + " " + refusal;
  ASSERT_TRUE(freshprocess::WriteBytes(report, text.data(), text.size()));
}

}  // namespace
