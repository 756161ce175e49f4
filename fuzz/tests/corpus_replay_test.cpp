// Every seed and every reproducer of every fuzz target, replayed through the target's
// entry: each must come back, with the checks of the target holding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

// The fixture holds no state; each test instance gets its target as the parameter.
class CorpusReplay : public ::testing::TestWithParam<FuzzTarget> {};

}  // namespace

// This stands outside the unnamed namespace so that GoogleTest finds it by argument-dependent
// lookup and prints the target's name instead of its raw bytes.
void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

namespace {

std::vector<fs::path> Inputs(const std::string& target) {
  std::vector<fs::path> files;
  for (const char* folder : {"corpus", "reproducers"}) {
    fs::path dir = fs::path(FUZZ_DATA_DIR) / folder / target;
    // A target without a folder of either kind is fine; the test itself rejects an empty total.
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory iteration has no specified order, so sorting makes replays repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

TEST_P(CorpusReplay, EveryInputComesBack) {
  const FuzzTarget& target = GetParam();
  std::vector<fs::path> files = Inputs(target.name);
  // Without this stop, a target with no files would pass without running anything.
  ASSERT_FALSE(files.empty()) << "no seed corpus for " << target.name;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(kFuzzTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
