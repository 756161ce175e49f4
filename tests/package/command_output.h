// What a shell command prints, for the tests that read the answers of the system's tools.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// A file in the temporary folder that no other process names at the same time (this process's
// id is in its name): the tests of other trees on the same machine write there too.
inline std::string ProcessTempPath(const std::string& stem, const std::string& extension) {
  return testing::TempDir() + stem + "-" + std::to_string(getpid()) + extension;
}

// The lines a command writes to its standard output and error; false when it fails.
inline bool CommandLines(const std::string& command, std::vector<std::string>* lines) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return false;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = pclose(pipe);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  return status == 0;
}
