// File names and the operations that choose between the XML and the legacy form.
#include "gpfile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "gprecord.h"
#include "kormemory.h"

namespace {

// Closes the file on each return path but drops the result of fclose, so GPWriteParamsXml takes
// the stream back and closes it itself.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct TextDeleter {
  void operator()(char* text) const { std::free(text); }
};
using Text = std::unique_ptr<char, TextDeleter>;

Text Build(const char* name, const char* directory, const char* extension, const char* suffix) {
  return Text(GPBuildFileName(name, directory, extension, suffix));
}

bool Exists(const Text& path) { return GPFileExists(path.get()) == 0; }

// Records that a reader delivered but the caller does not want.
void Discard(GlobalParamList* list) {
  // Frees the records and then the array. The emptied list has a null array, so the later
  // std::free of params in GPReadParams and GPReadParamFile does no harm.
  GPFreeAllParams(list);
  std::free(list->params);
  *list = GlobalParamList{};
}

// Both partitions of the XML file; -1 when it cannot be opened or parsed.
int ReadXmlPartitions(const Text& path, GlobalParamList* primary, GlobalParamList* secondary) {
  File file(std::fopen(path.get(), "r"));
  if (!file) return -1;
  return GPReadXmlFile(file.get(), primary, secondary);
}

// Names stored from index first on; the number stored.
int StoreNamesAt(char*** names, int first, char** source, int count) {
  // ReadXmlNamesInto frees the source strings afterwards, so this relies on GPSetStringAt storing
  // copies. The returned count is the next free index for the caller.
  for (int i = 0; i < count; ++i) GPSetStringAt(names, first + i, source[i]);
  return count;
}

void FreeNames(char** names, int count) {
  for (int i = 0; names && i < count; ++i) std::free(names[i]);
  std::free(names);
}

enum class Partition { kAll, kWithout, kWith };

// The XML names of a partition, stored from the first entry of the array on.
int ReadXmlNamesInto(const Text& path, Partition partition, char*** names, int* count) {
  File file(std::fopen(path.get(), "r"));
  if (!file) return -1;
  int nWithout = 0, nWith = 0;
  char **without = nullptr, **with = nullptr;
  if (GPReadXmlNames(file.get(), &nWithout, &without, &nWith, &with) != 0) return -1;
  int stored = 0;
  // With 3 names without and 2 with, kAll fills entries 0 to 2 and then 3 to 4, while kWith alone
  // starts at entry 0 and gives a count of 2. The count is not written when the names cannot be
  // read.
  if (partition != Partition::kWith) stored += StoreNamesAt(names, stored, without, nWithout);
  if (partition != Partition::kWithout) stored += StoreNamesAt(names, stored, with, nWith);
  FreeNames(without, nWithout);
  FreeNames(with, nWith);
  *count = stored;
  return 0;
}

}  // namespace

// Directory run, name model, extension .gp and suffix .1 give run/model_.gp.1: the slash and
// underscore are added here, so name comes without its underscore. Null parts count as empty. The
// caller frees the result.
char* GPBuildFileName(const char* name, const char* directory, const char* extension,
                      const char* suffix) {
  auto part = [](const char* text) { return std::string(text ? text : ""); };
  std::string path = part(directory) + "/" + part(name) + "_" + part(extension) + part(suffix);
  return KorStrdup(path.c_str(), "GPBuildFileName");
}

// Tests by opening for reading, so a file that exists but cannot be read counts as absent and
// callers go on to another form.
int GPFileExists(const char* path) {
  if (!path) return -1;
  FILE* file = std::fopen(path, "r");
  if (!file) return -1;
  std::fclose(file);
  return 0;
}

// Works character by character from the source, so the ampersands it writes are not escaped again.
// A null text gives an empty one.
char* GPEscapeXml(const char* text) {
  std::string escaped;
  for (const char* p = text ? text : ""; *p; ++p) {
    switch (*p) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += *p;
    }
  }
  return KorStrdup(escaped.c_str(), "GPEscapeXml");
}

// Takes out blanks only; tabs and line ends stay.
char* GPRemoveSpaces(const char* text) {
  if (!text) return nullptr;
  std::string compact;
  for (const char* p = text; *p; ++p)
    if (*p != ' ') compact += *p;
  return KorStrdup(compact.c_str(), "GPRemoveSpaces");
}

int GPReplaceChar(char* text, char from, char to) {
  int replaced = 0;
  for (char* p = text; p && *p; ++p)
    if (*p == from) {
      *p = to;
      ++replaced;
    }
  return replaced;
}

int GPReadParams(const char* name, const char* directory, const char* suffix,
                 GlobalParamList* list) {
  if (!list) return -1;
  Text xml = Build(name, directory, ".korgp", suffix);
  // The XML file wins over the legacy pair when it is there, even if it then fails to parse.
  if (!Exists(xml)) return GPReadLegacyFiles(name, directory, suffix, list);
  GlobalParamList primary{}, secondary{};
  int result = ReadXmlPartitions(xml, &primary, &secondary);
  // Joins primary before secondary. If joining fails, the records still belong to the two
  // partitions and are discarded there.
  if (result == 0 && GPConcatParamLists(list, &primary, &secondary) != 0) {
    Discard(&primary);
    Discard(&secondary);
    result = -1;
  }
  // A failed read hands back an empty list with a null array, so the caller can free it as usual.
  if (result != 0) {
    std::free(list->params);
    list->params = nullptr;
    list->count = 0;
  }
  // Only the arrays go; after a successful join the records live on in list.
  std::free(primary.params);
  std::free(secondary.params);
  return result;
}

int GPReadLegacyFiles(const char* name, const char* directory, const char* suffix,
                      GlobalParamList* list) {
  if (!list) return -1;
  // Stays -1 when neither file exists. One of the two is enough, and both are read into the same
  // list, primary first.
  int result = -1;
  Text primary = Build(name, directory, ".gp", suffix);
  if (Exists(primary)) result = GPReadLegacyFile(primary.get(), list);
  Text secondary = Build(name, directory, ".gp2", suffix);
  if (Exists(secondary)) result = GPReadLegacyFile(secondary.get(), list);
  return result;
}

int GPReadPrimaryParams(const char* name, const char* directory, const char* suffix,
                        GlobalParamList* list) {
  if (!list) return -1;
  Text xml = Build(name, directory, ".korgp", suffix);
  if (Exists(xml)) {
    GlobalParamList secondary{};
    int result = ReadXmlPartitions(xml, list, &secondary);
    Discard(&secondary);
    return result;
  }
  Text legacy = Build(name, directory, ".gp", suffix);
  if (Exists(legacy)) return GPReadLegacyFile(legacy.get(), list);
  // Last resort is the name without the underscore, such as run/model.gp after run/model_.gp.
  std::string plain = std::string(directory ? directory : "") + "/" + (name ? name : "") + ".gp" +
                      (suffix ? suffix : "");
  return GPReadLegacyFile(plain.c_str(), list);
}

int GPReadSecondaryParams(const char* name, const char* directory, const char* suffix,
                          GlobalParamList* list) {
  if (!list) return -1;
  Text xml = Build(name, directory, ".korgp", suffix);
  if (Exists(xml)) {
    GlobalParamList primary{};
    int result = ReadXmlPartitions(xml, &primary, list);
    Discard(&primary);
    return result;
  }
  Text legacy = Build(name, directory, ".gp2", suffix);
  return GPReadLegacyFile(legacy.get(), list);
}

int GPReadParamNames(const char* name, const char* directory, const char* suffix, char*** names,
                     int* count) {
  if (!names || !count) return -1;
  Text xml = Build(name, directory, ".korgp", suffix);
  if (Exists(xml)) return ReadXmlNamesInto(xml, Partition::kAll, names, count);
  Text primary = Build(name, directory, ".gp", suffix);
  int result = GPReadLegacyNames(primary.get(), count, names);
  // The second file is optional: without it the result of the first stands.
  Text secondary = Build(name, directory, ".gp2", suffix);
  if (Exists(secondary)) result = GPReadLegacyNames(secondary.get(), count, names);
  return result;
}

int GPReadPrimaryParamNames(const char* name, const char* directory, const char* suffix,
                            char*** names, int* count) {
  if (!names || !count) return -1;
  Text xml = Build(name, directory, ".korgp", suffix);
  if (Exists(xml)) return ReadXmlNamesInto(xml, Partition::kWithout, names, count);
  Text primary = Build(name, directory, ".gp", suffix);
  return GPReadLegacyNames(primary.get(), count, names);
}

int GPReadSecondaryParamNames(const char* name, const char* directory, const char* suffix,
                              char*** names, int* count) {
  if (!names || !count) return -1;
  Text xml = Build(name, directory, ".korgp", suffix);
  if (Exists(xml)) return ReadXmlNamesInto(xml, Partition::kWith, names, count);
  Text secondary = Build(name, directory, ".gp2", suffix);
  return GPReadLegacyNames(secondary.get(), count, names);
}

int GPReadParamFile(const char* path, GlobalParamList* list) {
  if (!list || GPFileExists(path) != 0) return -1;
  if (GPReadLegacyFile(path, list) == 0) return 0;
  File file(std::fopen(path, "r"));
  if (!file) return -1;
  GlobalParamList primary{}, secondary{};
  if (GPReadXmlFile(file.get(), &primary, &secondary) != 0) return -1;
  int result = 0;
  GlobalParamList xml{};
  // Two steps: the partitions are joined into xml, then xml is put behind what list already holds.
  // If either step fails, primary and secondary still hold the records, so they are discarded
  // there and xml loses only its array.
  if (GPConcatParamLists(&xml, &primary, &secondary) != 0 ||
      GPConcatParamLists(list, list, &xml) != 0) {
    Discard(&primary);
    Discard(&secondary);
    result = -1;
  }
  std::free(primary.params);
  std::free(secondary.params);
  std::free(xml.params);
  return result;
}

int GPWriteParams(const char* name, const char* directory, const char* suffix,
                  const GlobalParamList* list) {
  Text plain = Build(name, directory, ".korgp", "");
  // An XML file without suffix or with .1 marks the model as using the XML form, so a run with
  // suffix .2 is written the same way.
  Text numbered = Build(name, directory, ".korgp", ".1");
  if (Exists(plain) || Exists(numbered)) return GPWriteParamsXml(name, directory, suffix, list);
  return GPWriteLegacyFiles(name, directory, suffix, list);
}

int GPWriteParamsXml(const char* name, const char* directory, const char* suffix,
                     const GlobalParamList* list) {
  Text xml = Build(name, directory, ".korgp", suffix);
  File file(std::fopen(xml.get(), "w"));
  if (!file) return -1;
  int result = GPWriteXmlFile(file.get(), list);
  // Asked before fclose, which ends the stream. The release keeps the deleter from closing twice,
  // and the fclose result counts because buffered text may be written only then.
  bool written = !std::ferror(file.get());
  // A file that could not be written whole is no success.
  if (std::fclose(file.release()) != 0 || !written) result = -1;
  return result;
}

int GPWriteLegacyFiles(const char* name, const char* directory, const char* suffix,
                       const GlobalParamList* list) {
  GlobalParamList primary{}, secondary{};
  for (uint32_t i = 0; list && i < list->count; ++i) {
    GlobalParamRecord* record = list->params[i];
    if (!record) continue;
    // The two lists borrow the records of list, so only their arrays are freed here and on the
    // paths below. A failure at this point returns before any file is touched.
    if (GPAppendParam(GPIsSecondary(record) == 1 ? &secondary : &primary, record) != 0) {
      std::free(primary.params);
      std::free(secondary.params);
      return -1;
    }
  }
  Text primaryPath = Build(name, directory, ".gp", suffix);
  Text secondaryPath = Build(name, directory, ".gp2", suffix);
  // Both files are written, even for an empty partition, and the second also when the first
  // failed; the first error is the one returned.
  int first = GPWriteLegacyFile(primaryPath.get(), &primary);
  int second = GPWriteLegacyFile(secondaryPath.get(), &secondary);
  std::free(primary.params);
  std::free(secondary.params);
  return first != 0 ? first : second;
}

int GPConvertLegacyFile(const char* legacyName, const char* legacyDirectory, const char* name,
                        const char* directory, const char* suffix) {
  GlobalParamList records{};
  int result = GPReadLegacyFiles(legacyName, legacyDirectory, suffix, &records);
  if (result == 0) result = GPWriteParamsXml(name, directory, suffix, &records);
  // Frees the records whether or not reading and writing worked; the legacy files are left in
  // place.
  Discard(&records);
  return result == 0 ? 0 : -1;
}
