/*
 * Checks how a run's file names are put together and how the file system is queried beneath them.
 * The setters normalise and store directories, base name and batch extension, BuildFileNames joins
 * them into full names, and SetFileNames does both from a single path. The getters take no system
 * argument yet return what was stored through the fixture's system, so setters must run before the
 * getters are compared. Reload mode then switches the data file to its .rld name. The last tests
 * use real files and temporary directories that carry the process id, which keeps parallel test
 * processes apart.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core_test_support.h"

namespace {

namespace fs = std::filesystem;

using CoreRunFileNames = SystemTest;

TEST_F(CoreRunFileNames, DirectoriesUseForwardSlashesWithoutATrailingOne) {
  struct Case {
    const char* given;
    const char* stored;
  };
  // Null and empty both become the current directory. Backslashes turn into slashes before the
  // trailing one is dropped, so "D:\work\run\" ends as "D:/work/run".
  const Case cases[] = {{nullptr, "."},
                        {"", "."},
                        {"D:\\work\\run\\", "D:/work/run"},
                        {"res/", "res"},
                        {"a\\b/c", "a/b/c"}};
  FileNames* names = system->filenames;
  for (const Case& c : cases) {
    SetInputDirectory(system, c.given);
    EXPECT_STREQ(names->inputDirectory, c.stored);
    EXPECT_STREQ(GetCircuitDirectory(), c.stored)
        << "the circuit directory follows the input directory";
    SetOutputDirectory(system, c.given);
    EXPECT_STREQ(names->outputDirectory, c.stored);
  }
  // The loop gave both directories the same value, which cannot show which one the circuit
  // directory follows. Two different values settle it: "in" is kept after the output directory
  // becomes "out".
  SetInputDirectory(system, "in");
  SetOutputDirectory(system, "out");
  EXPECT_STREQ(GetCircuitDirectory(), "in");
}

TEST_F(CoreRunFileNames, BaseNameDropsPathAndExeEnding) {
  struct Case {
    const char* given;
    const char* base;
  };
  // The ending is matched with case, so "circuit.EXE" stays whole, while a bare ".exe" leaves an
  // empty name.
  const Case cases[] = {{"D:\\models\\circuit.exe", "circuit"},
                        {"circuit.EXE", "circuit.EXE"},
                        {".exe", ""},
                        {"dir/Torkvale", "Torkvale"}};
  for (const Case& c : cases) {
    // The copy gives the call its own buffer, so a change made in place would show up against the
    // literal.
    std::string given = c.given;
    SetBasename(system, given.c_str(), nullptr);
    EXPECT_EQ(given, c.given) << "the name passed in is not changed";
    EXPECT_STREQ(GetFullCircuitName(), c.base);
    EXPECT_STREQ(GetCircuitName(), c.base);
    EXPECT_EQ(GetBatchExtension(), nullptr);
  }
  // A null name keeps the stored base, here "Torkvale" from the last row, while the extension is
  // still replaced.
  SetBasename(system, nullptr, "7");
  EXPECT_STREQ(GetFullCircuitName(), "Torkvale");
  EXPECT_STREQ(GetBatchExtension(), "7");
}

TEST_F(CoreRunFileNames, NamesFromDirectoriesBaseNameAndBatchExtension) {
  SetInputDirectory(system, "in");
  SetOutputDirectory(system, "out");
  SetBasename(system, "m", "3");
  BuildFileNames(system);
  EXPECT_STREQ(GetStateFileName(), "in/m.state");
  EXPECT_STREQ(GetSsfFileName(), "in/m.ssf");
  EXPECT_STREQ(GetSimFileName(), "in/m.sim");
  EXPECT_STREQ(GetLaFileName(), "in/m.la");
  // The batch extension goes on the files that differ per batch run: param, data, results, err and
  // korperf. The state, ssf, sim, la and jac names stay without it.
  EXPECT_STREQ(GetParamFileName(), "in/m.param.3");
  EXPECT_STREQ(GetDataFileName(), "in/m.data.3");
  EXPECT_STREQ(GetResultsFileName(), "out/m.results.3");
  EXPECT_STREQ(GetErrFileName(), "out/m.err.3");
  EXPECT_STREQ(GetPerfFileName(), "out/m.korperf.3");
  EXPECT_STREQ(GetJacFileName(), "out/m.jac");
  // The reload name is the finished data name plus .rld, so the extension comes first.
  EXPECT_STREQ(system->filenames->reloadDataFile, "in/m.data.3.rld");

  // A null extension clears the earlier "3", and the second build replaces the names of the first.
  SetBasename(system, "m", nullptr);
  BuildFileNames(system);
  EXPECT_STREQ(GetParamFileName(), "in/m.param");
  EXPECT_STREQ(GetResultsFileName(), "out/m.results");
  EXPECT_STREQ(GetErrFileName(), "out/m.err");
  EXPECT_STREQ(system->filenames->reloadDataFile, "in/m.data.rld");
}

TEST_F(CoreRunFileNames, ExplicitResultsNameSurvivesBuildButNotSetFileNames) {
  SetInputDirectory(system, "in");
  SetOutputDirectory(system, "out");
  SetBasename(system, "m", nullptr);
  // Stored at once with its backslash converted; the build then leaves it alone instead of forming
  // "out/m.results".
  SetResultsFileName(system, "x\\r.res");
  BuildFileNames(system);
  EXPECT_STREQ(GetResultsFileName(), "x/r.res");
  // The path supplies directory and base together, so the earlier "in" and "out" no longer count
  // and results land beside the inputs. The full name keeps the directory here, unlike after
  // SetBasename.
  SetFileNames(system, "dir/sub/m.exe", "2");
  EXPECT_STREQ(GetResultsFileName(), "dir/sub/m.results.2");
  EXPECT_STREQ(GetFullCircuitName(), "dir/sub/m");
  EXPECT_STREQ(GetCircuitName(), "m");
  EXPECT_STREQ(GetCircuitDirectory(), "dir/sub");
  EXPECT_STREQ(GetStateFileName(), "dir/sub/m.state");
  EXPECT_STREQ(GetDataFileName(), "dir/sub/m.data.2");
  EXPECT_STREQ(system->filenames->reloadDataFile, "dir/sub/m.data.2.rld");
  // Without a directory part the circuit directory is ".", but the file names get no "./" in
  // front.
  SetFileNames(system, "plain", nullptr);
  EXPECT_STREQ(GetCircuitDirectory(), ".");
  EXPECT_STREQ(GetJacFileName(), "plain.jac");
  ResetDataFileName();
  EXPECT_STREQ(GetDataFileName(), "plain.data");
}

TEST_F(CoreRunFileNames, BuildNeedsBaseNameAndDirectories) {
  // No setter has run before this build, so it stops with exit code 1 and writes a message.
  EXPECT_EQ(KorGuard([&] { BuildFileNames(system); }), std::optional<int>(1));
  EXPECT_FALSE(capture.Err().empty());
}

TEST_F(CoreRunFileNames, GlobalParameterFileSuffix) {
  struct Case {
    const char* extension;
    bool reload;
    const char* suffix;
  };
  // The two parts are independent, and the extension precedes .rld when both are present.
  const Case cases[] = {
      {nullptr, false, ""}, {"3", false, ".3"}, {"3", true, ".3.rld"}, {nullptr, true, ".rld"}};
  for (const Case& c : cases) {
    SetBasename(system, "m", c.extension);
    system->filenames->reloadMode = c.reload ? 1 : 0;
    // The caller owns the returned string, even when it is empty, and must free it.
    char* suffix = GetGlobalParamFileSuffix();
    EXPECT_STREQ(suffix, c.suffix);
    std::free(suffix);
  }
}

TEST_F(CoreRunFileNames, ReloadFiles) {
  fs::path dir = fs::temp_directory_path() / ("core_reload_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string base = (dir / "m").string();
  SetFileNames(system, base.c_str(), nullptr);
  EXPECT_EQ(IsReloadMode(), 0);
  EXPECT_EQ(GetDataFileName(), base + ".data");
  // Changes the data name straight away, without another build.
  SetReloadMode();
  EXPECT_EQ(GetDataFileName(), base + ".data.rld");
  std::ofstream(base + ".data.rld") << "x";
  std::ofstream(base + ".korgp.rld") << "x";
  // Removes both .rld files and also leaves reload mode, so the second call below finds nothing to
  // do.
  DeleteReloadFiles();
  EXPECT_FALSE(fs::exists(base + ".data.rld"));
  EXPECT_FALSE(fs::exists(base + ".korgp.rld"));
  EXPECT_EQ(IsReloadMode(), 0);
  DeleteReloadFiles();  // nothing to do outside reload mode
  fs::remove_all(dir);

  char* text = KorStrdup("data", "test");
  // The string is passed by address because its text is replaced; the caller still frees whatever
  // it points to afterwards.
  EXPECT_EQ(SetReloadSuffix(&text), 4);
  EXPECT_STREQ(text, "rld");
  std::free(text);
}

TEST(CoreFileSystem, PathQueries) {
  fs::path dir = fs::temp_directory_path() / ("core_stat_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "f.txt";
  std::ofstream(file) << "12345";
  KorFileStatus status{};
  EXPECT_EQ(StatPath(file.c_str(), &status), 0);
  // Five characters were written without a newline, hence five bytes.
  EXPECT_EQ(status.size, 5);
  EXPECT_EQ(status.isRegularFile, 1);
  EXPECT_EQ(StatPath((dir / "none").c_str(), &status), -1);
  EXPECT_EQ(IsDirectory(dir.c_str()), 1);
  EXPECT_EQ(IsDirectory(file.c_str()), 0);
  EXPECT_EQ(IsRegularFile(file.c_str()), 1);
  EXPECT_EQ(IsRegularFile(dir.c_str()), 0);
  fs::remove_all(dir);
}

// Sets or unsets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  // The old value is copied because setenv or unsetenv may invalidate the pointer from getenv.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
      had_ = true;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  // Tells a variable that was unset from one that was set but empty, so the destructor restores
  // the right state.
  bool had_ = false;
};

TEST(CoreFileSystem, TemporaryDirectory) {
  // Computed before TEMP and TMP are overridden, since temp_directory_path may consult them
  // itself.
  fs::path root = fs::temp_directory_path() / ("core_tmp_" + std::to_string(::getpid()));
  fs::create_directories(root / "tmp");
  std::ofstream(root / "file") << "x";
  {
    ScopedEnv temp("TEMP", (root / "file").c_str());  // not a directory: skipped
    ScopedEnv tmp("TMP", (root / "tmp").c_str());
    ScopedEnv profile("USERPROFILE", nullptr);
    char* made = CreateTempDirectory("kor");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(fs::path(made).parent_path(), root / "tmp");
    // A search limited to position 0 is a prefix test; the rest of the name varies, as the second
    // call shows.
    EXPECT_EQ(fs::path(made).filename().string().rfind("kor", 0), 0u);
    EXPECT_TRUE(fs::is_directory(made));
    char* second = CreateTempDirectory("kor");
    ASSERT_NE(second, nullptr);
    EXPECT_STRNE(made, second);
    std::free(made);
    std::free(second);
    // A directory that cannot be made is a failure, not a name.
    EXPECT_EQ(CreateTempDirectory("missing/sub"), nullptr);
  }
  {
    // With TEMP and TMP unset, the search falls back to AppData/Local/Temp below USERPROFILE.
    ScopedEnv temp("TEMP", nullptr);
    ScopedEnv tmp("TMP", nullptr);
    ScopedEnv profile("USERPROFILE", root.c_str());
    fs::create_directories(root / "AppData/Local/Temp");
    char* made = CreateTempDirectory("p");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(fs::path(made).parent_path(), root / "AppData/Local/Temp");
    std::free(made);
  }
  fs::remove_all(root);
}

}  // namespace
