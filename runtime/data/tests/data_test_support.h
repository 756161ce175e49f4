// Fixture of the data tests: one current system, recorded messages, the compiled-in units
// text registered, KOR pointing at an empty directory and a scratch directory for files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "data_services.h"
#include "expression.h"
#include "table.h"
#include "units.h"

class DataTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    char pattern[] = "/tmp/data_test_XXXXXX";
    dir_ = mkdtemp(pattern);
    setenv("KOR", dir_.c_str(), 1);
    RegisterEmbeddedUnitsFile();
    capture.Clear();
  }
  void TearDown() override {
    SystemTest::TearDown();
    int on = 1;
    rtablesetcache_(&on);
    SetDataDisconServices(nullptr, nullptr);
    SetExpressionGlobalParams(nullptr, nullptr, nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Writes a file in the scratch directory and returns its path.
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::string Err() const { return capture.Err(); }
  std::string Out() const { return capture.Out(); }

  std::string dir_;
};

// Writable copies of variable names for the parser.
struct Names {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  Names(std::initializer_list<const char*> names) {
    for (const char* n : names) texts.emplace_back(n);
    for (std::string& t : texts) pointers.push_back(t.data());
  }
  char** get() { return pointers.empty() ? nullptr : pointers.data(); }
  int size() const { return static_cast<int>(texts.size()); }
};
