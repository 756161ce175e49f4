// A system whose run files live in a fresh temporary directory: base name "m", input
// and output directory the same.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core_test_support.h"

class RunFilesTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array rather
    // than a string literal.
    char pattern[] = "/tmp/kor_runfiles_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    SetInputDirectory(system, directory.c_str());
    SetOutputDirectory(system, directory.c_str());
    SetBasename(system, "m", nullptr);
    // Directories and base name must be set before this call, which derives the file names from
    // them.
    BuildFileNames(system);
    capture.Clear();
  }
  void TearDown() override {
    SystemTest::TearDown();
    // With an error code argument remove_all reports failure through it instead of throwing out of
    // the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::string Path(const char* name) const { return directory + "/" + name; }
  void WriteFile(const char* name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  static std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string directory;
};
