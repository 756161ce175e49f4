// Writes a generated modelDescription.xml for the unit generators; returns the process
// exit code (0 written, 1 failed with the reason on stderr).
#pragma once

#include <cstdio>
#include <string>

inline int WriteModelDescriptionFile(const char* path, const std::string& xml) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  const bool written = std::fwrite(xml.data(), 1, xml.size(), out) == xml.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "%s: write failed\n", path);
    return 1;
  }
  return 0;
}
