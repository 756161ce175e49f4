// Every package carries the licence notice of each library linked into its unit, and of no
// other, linked from the entry point of its documentation: what the link took is read from the
// linker's map of the unit (the archives it took a member from, the object files it loaded), the
// owner of each such file outside the project from the Debian package database, and the notice
// is that package's copyright file, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command_output.h"
#include "package_units.h"
#include "test_master.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The files the link took code from, as its map lists them. The members section holds one
// "archive(member)" a line at the margin, the file that needed it indented after it, and ends
// at the next heading; "LOAD file" lines name every input of the link, of which an object file
// is always taken whole (an archive only for the members listed).
std::set<std::string> LinkedFiles(const std::string& mapPath) {
  std::ifstream in(mapPath);
  std::set<std::string> files;
  bool members = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Archive member included to satisfy reference by file", 0) == 0) {
      members = true;
      continue;
    }
    if (members && !line.empty() && line[0] != ' ') {
      const size_t open = line.find('(');
      if (open != std::string::npos && open < line.find(' ')) {
        files.insert(line.substr(0, open));
        continue;
      }
      members = false;
    }
    if (line.rfind("LOAD ", 0) == 0 && EndsWith(line, ".o")) files.insert(line.substr(5));
  }
  return files;
}

bool Inside(const fs::path& path, const std::string& folder) {
  const std::string text = path.string(), prefix = fs::path(folder).lexically_normal().string();
  return text.rfind(prefix + "/", 0) == 0;
}

// Code of the project's own: a path relative to the build, inside the source or build tree, or
// a partition that link-time optimisation wrote of the project's code.
bool ProjectCode(const fs::path& path) {
  return path.is_relative() || Inside(path, PROJECT_SOURCE) || Inside(path, PROJECT_BUILD) ||
         path.filename().string().find(".ltrans") != std::string::npos;
}

// The Debian packages that own the files, without their architecture, by file; a file that no
// package owns is absent. One query for all: dpkg answers "package[:arch][, package...]: path"
// for each file it knows.
std::map<std::string, std::string> Owners(const std::set<std::string>& paths) {
  std::string command = "dpkg -S";
  for (const std::string& path : paths) command += " '" + path + "'";
  std::vector<std::string> lines;
  CommandLines(command, &lines);  // fails when one file has no owner
  std::map<std::string, std::string> owners;
  for (const std::string& line : lines) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos || !paths.count(line.substr(colon + 2))) continue;
    owners.emplace(line.substr(colon + 2), line.substr(0, line.find_first_of(":,")));
  }
  return owners;
}

class Notices : public testing::TestWithParam<std::string> {};

TEST_P(Notices, OfEveryLinkedLibraryAndNoOther) {
  const std::string unit = GetParam();
  const std::string map = std::string(UNIT_MAP_DIR) + "/" + unit + ".map";
  const std::set<std::string> linked = LinkedFiles(map);
  ASSERT_FALSE(linked.empty()) << "no link map " << map;

  // The files outside the project, as written and with their links resolved: a package may
  // have installed a file under either name.
  std::set<std::string> foreign, names;
  for (const std::string& file : linked) {
    const fs::path path = fs::path(file).lexically_normal();
    if (ProjectCode(path)) continue;
    foreign.insert(path.string());
    names.insert(path.string());
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (!error) names.insert(real.string());
  }
  // Every unit links the C++ runtime statically: without it the map was not read.
  EXPECT_TRUE(std::any_of(foreign.begin(), foreign.end(), [](const std::string& f) {
    return EndsWith(f, "/libstdc++.a");
  })) << map;
  const std::map<std::string, std::string> owners = Owners(names);
  std::map<std::string, std::vector<std::string>> filesOfPackage;
  for (const std::string& file : foreign) {
    auto owner = owners.find(file);
    if (owner == owners.end()) {
      std::error_code error;
      owner = owners.find(fs::canonical(file, error).string());
    }
    if (owner == owners.end()) {
      ADD_FAILURE() << unit << " links " << file << ", which no Debian package owns";
      continue;
    }
    filesOfPackage[owner->second].push_back(file);
  }

  testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath(unit));
  const fs::path folder = fs::path(fmu.folder) / "documentation" / "licenses";
  const std::string index = ReadFile(folder / "index.txt");
  const std::string entry = ReadFile(fs::path(fmu.folder) / "documentation" / "_main.html");
  for (const auto& [package, files] : filesOfPackage) {
    const fs::path notice = folder / (package + ".txt");
    const std::string copyright = ReadFile("/usr/share/doc/" + package + "/copyright");
    EXPECT_FALSE(copyright.empty()) << package << " has no copyright file";
    if (!fs::exists(notice)) {
      ADD_FAILURE() << unit << " links " << files.front() << " of " << package
                    << " and its package carries no documentation/licenses/" << package << ".txt";
      continue;
    }
    EXPECT_EQ(ReadFile(notice), copyright) << unit << ": the notice of " << package;
    EXPECT_NE(entry.find("href=\"licenses/" + package + ".txt\""), std::string::npos)
        << unit << ": documentation/_main.html does not link the notice of " << package;
    for (const std::string& file : files)
      EXPECT_NE(index.find("\n" + file + ": " + package + " "), std::string::npos)
          << unit << ": index.txt does not name " << file << "\n"
          << index;
  }
  if (!fs::is_directory(folder)) return;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "index.txt") continue;
    EXPECT_TRUE(EndsWith(name, ".txt") && filesOfPackage.count(entry.path().stem().string()))
        << unit << " carries " << name << ", a notice of nothing it links";
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, Notices, testing::ValuesIn(PackageUnits()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
