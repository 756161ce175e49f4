/*
 * Turns the README's text into commands, and a master's command line into a MasterRun that a
 * replay can carry out. Readme feeds ReadmeCommands, whose joined lines can be picked out by
 * IsMasterCommand and passed to ParseMasterCommand; UnitOf then takes the unit's name from the
 * package path. ReadCsv fills the same Series type from a file. The functions share no state, and
 * a command that is not accepted is reported in the run's error text, not by an exception.
 */
#include "readme_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "model_description_reader.h"

namespace readme {

using mdreader::Get;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empty lines inside the text are kept, but a final newline adds none: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool StartsWith(const std::string& text, const std::string& start) {
  // Searching backwards from position 0 can match only there, so the rest of the text is not
  // scanned.
  return text.rfind(start, 0) == 0;
}

std::string Readme() { return ReadFile(fs::path(PROJECT_SOURCE) / "README.md"); }

std::vector<std::string> ReadmeCommands() {
  std::vector<std::string> commands;
  bool block = false, blank = true;
  std::string pending;
  for (const std::string& line : Lines(Readme())) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) {
      blank = true;
      continue;
    }
    // A block opens only after a blank line, so an indented continuation of a paragraph is not
    // taken for a command. Blank lines within a block leave it open.
    block = indent >= 4 && (blank || block);
    blank = false;
    if (!block) continue;
    std::string text = line.substr(indent);
    const bool continued = !text.empty() && text.back() == '\\';
    if (continued) text.pop_back();
    pending += text;
    if (!continued) {
      commands.push_back(pending);
      pending.clear();
    }
  }
  return commands;
}

bool IsMasterCommand(const std::string& command) {
  return StartsWith(command, "fmusim ") || StartsWith(command, "~/fmpy/bin/fmpy ");
}

MasterRun ParseMasterCommand(const std::string& command) {
  MasterRun run;
  std::vector<std::string> words = Words(command);
  size_t k = 1;
  if (words[0] == "fmusim") {
    run.master = "fmusim";
    if (words.size() < 2 || StartsWith(words.back(), "--")) run.error = "no package at the end";
    if (run.error.empty()) run.fmu = words.back();
    // The package is taken off so that the option loop does not meet it as an unknown option.
    words.pop_back();
  } else {
    run.master = "FMPy";
    if (words.size() < 3 || words[1] != "simulate" || StartsWith(words[2], "--"))
      run.error = "not \"fmpy simulate <package>\"";
    else
      run.fmu = words[2];
    k = 3;
  }
  // The whole word must be a finite number: "10s" is refused, and so is "nan", which keeps NAN
  // free to mean "not given" in the checks at the end.
  const auto number = [&](size_t at, double* value) {
    if (at >= words.size()) return false;
    char* end = nullptr;
    *value = std::strtod(words[at].c_str(), &end);
    return *end == '\0' && std::isfinite(*value);
  };
  // Each branch moves k to the last word it used, and the loop's own step goes on to the next
  // option. The first error ends the loop.
  for (; run.error.empty() && k < words.size(); ++k) {
    const std::string& option = words[k];
    if (option == "--stop-time" && number(k + 1, &run.stopTime)) {
      ++k;
    } else if (option == "--output-interval" && number(k + 1, &run.outputInterval)) {
      ++k;
    } else if (option == "--output-file" && k + 1 < words.size()) {
      run.outputFile = words[++k];
    } else if (run.master == "fmusim" && option == "--interface-type" && k + 1 < words.size()) {
      if (words[++k] != "cs") run.error = "the packages are co-simulation units";
    } else if (run.master == "fmusim" && option == "--tolerance" && number(k + 1, &run.tolerance)) {
      ++k;
    } else if (run.master == "fmusim" && option == "--set-stop-time") {
      run.setStopTime = true;
    } else if (run.master == "fmusim" && option == "--start-value" && k + 2 < words.size()) {
      run.startValues.emplace_back(words[k + 1], words[k + 2]);
      k += 2;
    } else if (run.master == "FMPy" && option == "--start-values") {
      // The pairs run up to the next word starting with "--", so a value such as -1 is still a
      // value. With k = 3 and two pairs in words 4 to 7, end is 8 and k becomes 7.
      size_t end = k + 1;
      while (end < words.size() && !StartsWith(words[end], "--")) ++end;
      if (end == k + 1 || (end - k - 1) % 2 != 0)
        run.error = "--start-values takes name-value pairs";
      for (size_t at = k + 1; run.error.empty() && at < end; at += 2)
        run.startValues.emplace_back(words[at], words[at + 1]);
      k = end - 1;
    } else {
      run.error = "unknown option or missing argument at \"" + option + "\"";
    }
  }
  if (run.error.empty() &&
      (std::isnan(run.stopTime) || std::isnan(run.outputInterval) || run.outputFile.empty()))
    run.error = "give --stop-time, --output-interval and --output-file";
  if (run.error.empty() && !StartsWith(run.fmu, "build/fmu/"))
    run.error = "the package is not one of build/fmu/";
  return run;
}

std::string UnitOf(const MasterRun& run) {
  const std::string name = fs::path(run.fmu).filename().string();
  // Without ".fmu" in the name, rfind gives npos and the whole name is returned.
  return name.substr(0, name.rfind(".fmu"));
}

const std::vector<double>& Series::operator[](const std::string& name) const {
  // The map's own operator[] would insert a missing name and cannot be used on a const map.
  const auto found = y.find(name);
  if (found == y.end()) throw std::runtime_error("the run has no output " + name);
  return found->second;
}

Series ReadCsv(const fs::path& path) {
  Series series;
  const std::vector<std::string> rows = Lines(ReadFile(path));
  if (rows.empty()) return series;
  std::vector<std::string> names;
  std::istringstream header(rows[0]);
  for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  for (size_t r = 1; r < rows.size(); ++r) {
    std::istringstream row(rows[r]);
    size_t k = 0;
    for (std::string cell; std::getline(row, cell, ',') && k < names.size(); ++k) {
      const double value = std::strtod(cell.c_str(), nullptr);
      // The first column is the time whatever its header says; cells beyond the header's names are
      // dropped.
      if (k == 0)
        series.t.push_back(value);
      else
        series.y[names[k]].push_back(value);
    }
  }
  return series;
}

}  // namespace readme
