// The legacy form of the global-parameter file: Latin-1 lines in three sections.
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpfile.h"
#include "gprecord.h"
#include "kormessage.h"
#include "valuestreams.h"

namespace {

// These values index kPatterns in MatchLegacyLine and the groups, lines and headers in
// GPWriteLegacyFile, so all of them must keep the order integer, real, text. They differ from a
// record's type numbers, where 1 is real, 2 integer and 3 text.
enum Section { kInteger, kReal, kText };

// Longest words the reader takes; a longer one makes the line match no pattern.
constexpr size_t kMaxName = 701;
constexpr size_t kMaxUnit = 63;
constexpr size_t kMaxScopeOrPath = 2048;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads the parameter lines of a legacy file and hands each, with its section and its
// count from 1, to visit. 0, or -1 for a missing header or a failed line buffer.
template <class Visit>
int ReadLegacyLines(FILE* file, Visit visit) {
  char* line = nullptr;
  int capacity = 0;
  // Captured by reference because korfgets gets the address of line and can replace the buffer;
  // the pointer current at the end is the one to free. The visitor is handed this same buffer, so
  // it must copy what it wants to keep.
  auto release = [&] { std::free(line); };
  if (!korfgets(file, &line, &capacity) || !std::strstr(line, "integer parameters")) {
    release();
    return -1;
  }
  // The header just consumed was the integer one, so its section is already open.
  Section section = kInteger;
  int counter = 0;
  for (;;) {
    if (!korfgets(file, &line, &capacity)) {
      int result = capacity == 0 ? -1 : 0;  // korfgets clears the capacity when memory is short
      release();
      return result;
    }
    if (std::strstr(line, "real parameters")) {
      section = kReal;
    } else if (std::strstr(line, "text parameters")) {
      section = kText;
    } else {
      // Section headers are not counted, but other lines are, even blank ones or ones that match
      // no pattern. After two integer lines and the real header, the first real line gets 3.
      visit(section, line, ++counter);
    }
  }
}

// Word buffers as long as the line, so that no pattern can overrun them.
struct Words {
  explicit Words(const char* line) : size(std::strlen(line) + 1) {
    for (auto& w : storage) w.assign(size, '\0');
    for (size_t i = 0; i < storage.size(); ++i) word[i] = storage[i].data();
  }
  // The number of conversions made; the format is passed as a variable, the extra
  // arguments are ignored.
  int Scan(const char* line, const char* format) {
    return std::sscanf(line, format, word[0], word[1], word[2], word[3], word[4], word[5], word[6],
                       word[7], word[8]);
  }
  size_t size;
  std::array<std::vector<char>, 9> storage;
  // Points into this object's own storage, so a copied Words would still scan into the buffers of
  // the original.
  std::array<char*, 9> word{};
};

// A pattern matches only when sscanf returns exactly conversions; scope and path tell which of the
// two optional words end the line.
struct Pattern {
  const char* format;
  int conversions;
  bool scope;
  bool path;
};

GlobalParamRecord* MatchLegacyLine(Section section, const char* line) {
  static constexpr Pattern kPatterns[3][3] = {
      {{"%s %s %s %s %s %s Param_Id=%s Data_Path=%s", 8, true, true},
       {"%s %s %s %s %s %s Data_Path=%s", 7, false, true},
       {"%s %s %s %s %s %s", 6, false, false}},
      {{"%s %s %s %s %s %s %s Param_Id=%s Data_Path=%s", 9, true, true},
       {"%s %s %s %s %s %s %s Data_Path=%s", 8, false, true},
       {"%s %s %s %s %s %s %s", 7, false, false}},
      {{"%s %s %s %s Param_Id=%s Data_Path=%s", 6, true, true},
       {"%s %s %s %s Data_Path=%s", 5, false, true},
       {"%s %s %s %s", 4, false, false}}};
  Words words(line);
  const Pattern* match = nullptr;
  // Longest pattern first, since the short one would also accept a longer line and lose its tail.
  // An integer line with only Data_Path stops the first pattern at its Param_Id literal after 6
  // conversions, not 8; the second pattern then makes its 7 and wins.
  for (const Pattern& p : kPatterns[section])
    if (words.Scan(line, p.format) == p.conversions) {
      match = &p;
      break;
    }
  if (!match) return nullptr;

  char** w = words.word.data();
  const char* name = w[0];
  const char* title = w[1];
  const char* value = w[2];
  const char *minValue = nullptr, *maxValue = nullptr, *unit = nullptr, *defaultValue = nullptr;
  // Walks the words in pattern order. An integer line has minimum, maximum and default in w[3] to
  // w[5], then scope and path; a real line has its unit in w[6] before them; a text line has its
  // default in w[3].
  int next = 3;
  if (section == kText) {
    defaultValue = w[next++];
  } else {
    minValue = w[next++];
    maxValue = w[next++];
    defaultValue = w[next++];
    if (section == kReal) unit = w[next++];
  }
  const char* scopeId = match->scope ? w[next++] : nullptr;
  const char* dataPath = match->path ? w[next++] : nullptr;
  // The formats carry no field widths, so the limits are applied after the scan: a name of 701
  // characters passes, one of 702 drops the line.
  if (std::strlen(name) > kMaxName || (unit && std::strlen(unit) > kMaxUnit) ||
      (scopeId && std::strlen(scopeId) > kMaxScopeOrPath) ||
      (dataPath && std::strlen(dataPath) > kMaxScopeOrPath))
    return nullptr;

  GlobalParamRecord* record =
      section == kReal ? GPNewRealParam(name, title, value, unit, minValue, maxValue, defaultValue,
                                        scopeId, dataPath)
      : section == kInteger ? GPNewIntegerParam(name, title, value, minValue, maxValue,
                                                defaultValue, scopeId, dataPath)
                            : GPNewTextParam(name, title, value, defaultValue, scopeId, dataPath);
  if (!record) return nullptr;
  // Undoes the underscores that FormatLegacyLine puts in place of blanks to keep a title one word.
  GPReplaceChar(record->title, '_', ' ');
  return record;
}

// The cast matters for Latin-1 text: isspace is undefined for the negative values that bytes above
// 0x7F have where char is signed.
bool HasWhiteSpace(const char* text) {
  for (const char* p = text; *p; ++p)
    if (std::isspace(static_cast<unsigned char>(*p))) return true;
  return false;
}

// One line of a record in the legacy form, or false (with a message) when the record
// lacks a word its line needs: the line would lose a position on reading.
bool FormatLegacyLine(const GlobalParamRecord* r, const char* path, std::string* line) {
  auto word = [](const char* text) { return std::string(text ? text : ""); };
  auto compact = [](const char* text) {
    char* copy = GPRemoveSpaces(text ? text : "");
    std::string result(copy ? copy : "");
    std::free(copy);
    return result;
  };
  // Only blanks are replaced, so a title with a tab still fails the check below.
  std::string title = word(r->title);
  for (char& c : title)
    if (c == ' ') c = '_';
  // The order must be that of the patterns in MatchLegacyLine. A real parameter gives, for
  // example, "lg Gate_length 0.13 0.1 10 0.13 um": name, title, value, minimum, maximum, default,
  // unit.
  std::vector<std::pair<const char*, std::string>> words = {
      {"name", word(r->name)}, {"title", title}, {"value", compact(r->value)}};
  if (r->type != 3) {
    words.push_back({"minimum", compact(r->minValue)});
    words.push_back({"maximum", compact(r->maxValue)});
  }
  words.push_back({"default", compact(r->defaultValue)});
  if (r->type == 1) words.push_back({"unit", word(r->unit)});
  for (const auto& [field, text] : words)
    if (text.empty() || HasWhiteSpace(text.c_str())) {
      KorFprintf(stderr,
                 "Cannot write global parameter '%s' to %s: its %s is empty or holds blanks.\n",
                 word(r->name).c_str(), path, field);
      return false;
    }
  std::string scope = r->scopeId && *r->scopeId ? std::string("Param_Id=") + r->scopeId : "";
  std::string data = r->dataPath && *r->dataPath ? std::string("Data_Path=") + r->dataPath : "";
  if (HasWhiteSpace(scope.c_str()) || HasWhiteSpace(data.c_str())) {
    KorFprintf(stderr,
               "Cannot write global parameter '%s' to %s: its scope or data path holds blanks.\n",
               word(r->name).c_str(), path);
    return false;
  }
  line->clear();
  for (const auto& entry : words) *line += entry.second + " ";
  *line += scope + " " + data + "\n";
  return true;
}

}  // namespace

int GPReadLegacyFile(const char* path, GlobalParamList* list) {
  if (!path || !list) return -1;
  File file(std::fopen(path, "r"));
  if (!file) return -1;
  return ReadLegacyLines(file.get(), [&](Section section, const char* line, int counter) {
    GlobalParamRecord* record = MatchLegacyLine(section, line);
    if (!record) return;
    // Replaces the -1 of a new record by the line's count, so gaps appear where lines matched no
    // pattern.
    record->evalOrder = counter;
    GPParamToUtf8(record);
    // The list owns the record only once it is appended; a refused one is freed here.
    if (GPAppendParam(list, record) != 0) GPFreeParam(&record);
  });
}

int GPReadLegacyNames(const char* path, int* count, char*** names) {
  if (!path || !count || !names || *count < 0) return -1;
  File file(std::fopen(path, "r"));
  if (!file) return -1;
  int held = *count;
  int lines = 0;
  int result = ReadLegacyLines(file.get(), [&](Section, const char* line, int) {
    std::vector<char> first(std::strlen(line) + 1, '\0');
    if (std::sscanf(line, "%s", first.data()) != 1) first[0] = '\0';
    // Each line takes a slot, a blank one an empty text, so the slots stay consecutive as
    // GPSetStringAt needs. With 4 names held, the first line goes to index 4.
    GPSetStringAt(names, held + lines, first.data());
    ++lines;
  });
  *count = held + lines;
  return result;
}

int GPWriteLegacyFile(const char* path, const GlobalParamList* list) {
  if (!path) return -1;
  // Opening for writing empties the file at once, before any record is checked.
  File file(std::fopen(path, "w"));
  if (!file) return -1;
  // Copies recoded to Latin-1, grouped by type; nothing is written before all are good.
  std::array<std::vector<GlobalParamRecord*>, 3> groups;
  auto destroy = [&] {
    for (auto& group : groups)
      for (GlobalParamRecord* r : group) GPFreeParam(&r);
  };
  std::array<std::string, 3> lines;
  for (uint32_t i = 0; list && i < list->count; ++i) {
    const GlobalParamRecord* source = list->params[i];
    if (!source) continue;
    if (source->type < 1 || source->type > 3) {
      destroy();
      return -1;
    }
    GlobalParamRecord* copy = GPNewParam();
    if (!copy) {
      destroy();
      return -1;
    }
    // Works on a copy because the recoding to Latin-1 changes texts in place and the caller's list
    // is const.
    GPCopyParam(source, copy);
    GPParamToLatin1(copy);
    Section section = source->type == 2 ? kInteger : source->type == 1 ? kReal : kText;
    groups[section].push_back(copy);
    std::string line;
    if (!FormatLegacyLine(copy, path, &line)) {
      destroy();
      return -1;
    }
    lines[section] += line;
  }
  static constexpr const char* kHeaders[3] = {"# integer parameters\n", "# real parameters\n",
                                              "# text parameters\n"};
  for (int s = 0; s < 3; ++s) {
    std::fputs(kHeaders[s], file.get());
    std::fputs(lines[s].c_str(), file.get());
  }
  destroy();
  // The error flag must be read while the stream is open. release then hands the stream to fclose,
  // so that its result can be tested and the File does not close it a second time.
  bool written = !std::ferror(file.get());
  return std::fclose(file.release()) == 0 && written ? 0 : -1;
}
