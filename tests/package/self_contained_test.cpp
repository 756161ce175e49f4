// Every packaged unit as a host on another Linux machine meets it, unpacked from its .fmu: it
// needs of the system only the C library and GCC's libgcc_s, which the C library itself loads to
// end a thread (every other library it needs is in it or beside it), takes no symbol from outside
// but theirs, and starts no thread in the host's process, neither when it is loaded nor while it
// runs.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_output.h"
#include "forked_run.h"
#include "fresh_unit.h"
#include "package_units.h"
#include "readme_text.h"

namespace {

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The C library of every Linux machine: the loader and the kernel's own page (no file), the C
// and math libraries, and the libraries that the C library has taken in since 2.34 and keeps as
// names only. Not librt: no unit needs it. And libgcc_s, whose unwinder the C library loads for
// pthread_cancel and pthread_exit: the units unwind with the same one.
bool IsSystemLibrary(const std::string& name) {
  static const std::set<std::string> names = {"libc.so.6",       "libm.so.6",
                                              "libdl.so.2",      "libpthread.so.0",
                                              "linux-vdso.so.1", "libgcc_s.so.1"};
  return names.count(name) > 0 || name.rfind("ld-linux", 0) == 0;
}

class SelfContained : public testing::TestWithParam<std::string> {};

// What the loader brings in for the unit, as ldd lists it: "name => path (address)", "path
// (address)" for the loader, "name (address)" for the kernel's page, "name => not found".
TEST_P(SelfContained, NeedsOfTheSystemOnlyTheCLibraryAndLibgccS) {
  const std::string unit = GetParam();
  testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath(unit));
  const std::string library = fmu.LibraryPath(unit);
  std::vector<std::string> lines;
  ASSERT_TRUE(CommandLines("ldd '" + library + "'", &lines)) << "ldd " << library;
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string name, arrow, path;
    words >> name >> arrow >> path;
    if (arrow != "=>") path = name[0] == '/' ? name : "";
    if (name[0] == '/') name = Name(name);
    const bool beside = !path.empty() && path[0] == '/' && Folder(path) == Folder(library);
    EXPECT_TRUE(IsSystemLibrary(name) || beside)
        << unit << " needs " << name << " of the system: " << line;
  }
}

// Weak references that the C runtime's start files and the C++ runtime leave for tools they may
// work with (transactional memory, profiling): they stay unbound unless a host brings those in.
// The C++ runtime's handler of a pure virtual call is not one of them: the unit carries its own.
bool IsUnboundToolchainHook(const std::string& name) {
  return name.rfind("_ITM_", 0) == 0 || name.rfind("_ZGTt", 0) == 0 || name == "__gmon_start__";
}

// The sanitizers' and the coverage's entry points in an instrumented build (the sanitizer
// step's), which the loading program's runtime defines.
bool IsInstrumentationHook([[maybe_unused]] const std::string& name) {
#if defined(PACKAGE_INSTRUMENTED)
  for (const char* prefix : {"__asan_", "__ubsan_", "__lsan_", "__sanitizer_", "__sancov_"})
    if (name.rfind(prefix, 0) == 0) return true;
#endif
  return false;
}

// The symbols the packaged unit leaves undefined, as nm lists them: its kind ("U", or "w" for a
// weak one) and the symbol with its version ("_Unwind_Resume@GCC_3.0").
struct Undefined {
  std::string kind, symbol;
};
std::vector<Undefined> UndefinedSymbols(const std::string& unit) {
  testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath(unit));
  std::vector<std::string> lines;
  EXPECT_TRUE(CommandLines("nm -D --undefined-only '" + fmu.LibraryPath(unit) + "'", &lines));
  std::vector<Undefined> symbols;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    Undefined u;
    words >> u.kind >> u.symbol;
    symbols.push_back(u);
  }
  EXPECT_FALSE(symbols.empty()) << unit;
  return symbols;
}

// A symbol the unit leaves undefined is bound by the loader to whatever the process has
// loaded first: a host's own BLAS, Expat or C++ runtime would serve the unit's calls. Those of
// the C library and of libgcc_s carry their versions (GLIBC_*, GCC_*).
TEST_P(SelfContained, TakesSymbolsOnlyFromTheCLibraryAndLibgccS) {
  const std::string unit = GetParam();
  for (const auto& [kind, symbol] : UndefinedSymbols(unit)) {
    const std::string name = symbol.substr(0, symbol.find('@'));
    const bool fromSystem =
        symbol.find("@GLIBC_") != std::string::npos || symbol.find("@GCC_") != std::string::npos;
    EXPECT_TRUE(fromSystem || (kind == "w" && IsUnboundToolchainHook(name)) ||
                IsInstrumentationHook(name))
        << unit << " takes " << symbol << " from outside the C library and libgcc_s";
  }
}

// The README's table of what each unit takes from libgcc_s: the rows under its header, each a
// list of units ("all four", or the units' names in backquotes) and the symbols in backquotes.
std::map<std::string, std::set<std::string>> ReadmeLibgccImports() {
  const std::string header = "| units | what they take from `libgcc_s.so.1` |";
  std::map<std::string, std::set<std::string>> imports;
  const std::vector<std::string> lines = readme::Lines(readme::Readme());
  size_t row = 0;
  while (row < lines.size() && lines[row] != header) ++row;
  const std::regex quoted("`([^`]+)`");
  for (row += 2; row < lines.size() && readme::StartsWith(lines[row], "| "); ++row) {
    const std::string& line = lines[row];
    const size_t between = line.find(" | ", 2);
    const std::string units = line.substr(2, between - 2), symbols = line.substr(between + 3);
    std::vector<std::string> named;
    if (units == "all four") named = PackageUnits();
    for (auto it = std::sregex_iterator(units.begin(), units.end(), quoted);
         it != std::sregex_iterator(); ++it)
      named.push_back((*it)[1]);
    for (auto it = std::sregex_iterator(symbols.begin(), symbols.end(), quoted);
         it != std::sregex_iterator(); ++it)
      if ((*it)[1].str().find(' ') == std::string::npos && (*it)[1].str()[0] == '_')
        for (const std::string& unit : named) imports[unit].insert((*it)[1]);
  }
  return imports;
}

// The numbers of a symbol version such as GCC_4.2.0 or of "4.2", for comparison.
std::vector<int> VersionNumbers(const std::string& text) {
  std::vector<int> numbers;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, '.');) numbers.push_back(std::atoi(part.c_str()));
  while (!numbers.empty() && numbers.back() == 0) numbers.pop_back();
  return numbers;
}

// What the unit takes from libgcc_s is what the README's table lists for it, symbol for symbol,
// and the newest version it needs is the one the README names.
TEST_P(SelfContained, TakesFromLibgccSWhatTheReadmeLists) {
#if defined(PACKAGE_INSTRUMENTED)
  GTEST_SKIP() << "the README's table is that of the Release packages, not of instrumented units";
#endif
  const std::string unit = GetParam();
  std::set<std::string> taken;
  std::vector<int> newest;
  for (const auto& [kind, symbol] : UndefinedSymbols(unit)) {
    const size_t at = symbol.find("@GCC_");
    if (at == std::string::npos) continue;
    taken.insert(symbol.substr(0, at));
    newest = std::max(newest, VersionNumbers(symbol.substr(at + 5)));
  }
  EXPECT_EQ(taken, ReadmeLibgccImports()[unit]) << unit << " against the README's table";
  std::smatch named;
  const std::string readme = readme::Readme();
  ASSERT_TRUE(std::regex_search(readme, named,
                                std::regex("`libgcc_s\\.so\\.1` \\(GCC ([0-9.]+) or later\\)")));
  EXPECT_EQ(newest, VersionNumbers(named[1])) << "the newest GCC_ version " << unit << " needs";
}

// The start files register the unit's transactional clones with a host's transactional-memory
// library, and take them back at the unload, only when the unit has some: with no clone table the
// hooks of that library are never called, wherever the host binds them.
TEST_P(SelfContained, HasNoTransactionalClonesToRegister) {
  const std::string unit = GetParam();
  testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath(unit));
  std::vector<std::string> lines;
  ASSERT_TRUE(CommandLines("readelf -S -W '" + fmu.LibraryPath(unit) + "'", &lines));
  // "[Nr] Name Type Address Off Size ...": an empty table may stay as a section of size 0.
  bool sections = false;
  for (const std::string& line : lines) {
    std::istringstream words(line.substr(line.find(']') + 1));
    std::string name, type, address, offset, size;
    words >> name >> type >> address >> offset >> size;
    sections = sections || name == ".text";
    if (name == ".tm_clone_table") {
      EXPECT_EQ(std::strtoul(size.c_str(), nullptr, 16), 0ul) << unit << ": " << line;
    }
  }
  EXPECT_TRUE(sections) << "readelf listed no sections of " << unit;
}

INSTANTIATE_TEST_SUITE_P(Packages, SelfContained, testing::ValuesIn(PackageUnits()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// Threads of the calling process.
int Threads() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

// The units that compute with a BLAS and LAPACK (Ostrand links nothing but the C runtime).
std::vector<std::string> LinearAlgebraUnits() {
  std::vector<std::string> units;
  for (const std::string& unit : PackageUnits())
    if (unit != "Ostrand") units.push_back(unit);
  return units;
}

class NoThread : public testing::TestWithParam<std::string> {};

// In a forked child, which starts with the one thread that forked it: the count after the
// library is loaded, and after an instance has been initialised, stepped and freed.
TEST_P(NoThread, WhenLoadedNorWhileRunning) {
  const std::string unit = GetParam();
  const testmaster::ForkedOutcome outcome = testmaster::RunForked(
      [&]() -> std::string {
        std::ostringstream report;
        if (Threads() != 1) return "the child has threads before loading";
        testmaster::FreshUnit fresh(unit);
        if (const int n = Threads(); n != 1) report << n << " threads after loading; ";
        fmi2Component c = fresh.Instantiate("threads", false);
        if (!c) return "not instantiated: " + fresh.master.LogText();
        if (fresh.master.Initialize(c) > fmi2Warning) return "not initialised";
        for (int k = 0; k < 5; ++k)
          if (fresh.master.DoStep(c, k * 1e-3, 1e-3) > fmi2Warning) return "step refused";
        if (const int n = Threads(); n != 1) report << n << " threads after 5 steps; ";
        fresh.master.FreeInstance(c);
        if (const int n = Threads(); n != 1) report << n << " threads after freeing";
        return report.str();
      },
      120);
  EXPECT_EQ(outcome.kind, testmaster::ForkedOutcome::kPassed)
      << unit << ": " << testmaster::Describe(outcome);
}

INSTANTIATE_TEST_SUITE_P(Packages, NoThread, testing::ValuesIn(LinearAlgebraUnits()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
