// Table files: opening, the header, format names and codes, the line reader.
#include <cstdlib>
#include <cstring>
#include <string>

#include "data_services.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korpath.h"
#include "korstring.h"
#include "korsystem.h"
#include "filenames.h"
#include "table.h"
#include "unit_kept.h"
#include "valuestreams.h"

namespace {

// At 1, rtableml registers the lines of a file it has just read; at 0 it leaves the registry as it
// is. The setting governs storing alone: the lookup of a cached copy at the start of rtableml runs
// either way.
int tableCacheSetting = 1;

// Line buffer of the line reader, kept from call to call.
UnitKept<KeptLineBuffer> lineReader;

// Highest column number that a unit or token line of an XY header may name: the lists
// are sized by it before any column is read.
constexpr int kMaxXyColumn = 100000;

struct FormatName {
  const char* name;
  int code;
};
// Names are compared from their first character, so "T1D" does not match the "1D" entry, and no
// name here is the start of another, which keeps the order free. Code 12 has no entry and is
// therefore printed as "unknown".
constexpr FormatName kFormatNames[] = {
    {"1D", 0}, {"2D", 1},  {"3D", 2},  {"4D", 3},   {"5D", 4}, {"6D", 5},         {"7D", 6},
    {"8D", 7}, {"T1D", 8}, {"0D", 10}, {"T3D", 11}, {"XY", 9}, {"MULTILINES", 13}};

// Entries may be null, as lists grown by ResizeTheList have gaps for axes that no line named.
void FreeTexts(char** texts, int count) {
  if (!texts) return;
  for (int i = 0; i < count; ++i) std::free(texts[i]);
  std::free(texts);
}

// Grows a list to n entries; new entries are null.
void ResizeTheList(char*** list, int32_t* count, int n) {
  // Lists never shrink, so header lines may name axes in any order: after column 3 of an XY table,
  // a line for column 1 still finds three entries.
  if (n <= *count) return;
  *list = static_cast<char**>(
      KorRealloc(*list, sizeof(char*) * static_cast<size_t>(n), "ResizeTheList"));
  // SetText frees the old entry before it stores a new one, so fresh entries must be null.
  for (int i = *count; i < n; ++i) (*list)[i] = nullptr;
  *count = n;
}

// Owns a copy of the value; when a header names the same axis twice, the later line wins.
void SetText(char** slot, const char* value) {
  std::free(*slot);
  *slot = KorStrdup(value, "ResizeTheList");
}

// The "axis<k>_<suffix>" number of a key, as "%d" reads it after "axis".
bool AxisNumber(const char* key, int* k) { return std::sscanf(key, "axis%d", k) == 1; }

// One header line; false refuses the header (message printed).
bool ParseHeaderLine(TableHeader* h, const char* line, int* axes) {
  if (std::strncmp(line, "# Table encrypted by", 20) == 0) {
    // Decoding would need a key built into the unit: enciphered tables are refused.
    h->enciphered = 1;
    KorFprintf(stderr, "\nEnciphered tables are not supported.\n");
    return false;
  }
  char key[256];
  char value[256];
  // Each test looks for its word anywhere in the line and the first hit ends the parse, so the
  // order of the tests decides how a line with two of these words is read.
  if (std::strstr(line, "Table format:")) {
    if (std::sscanf(line, "# Table format: %255s", key) == 1) {
      h->format = TableFormatCode(key);
      // An unknown name gives format -1 but one axis, through the default case of
      // rtable_format_dim, so unit lines after it are still accepted. A format line without a name
      // sets the axis count to -1 instead.
      int format = h->format;
      *axes = rtable_format_dim(&format);
    } else {
      h->format = -1;
      *axes = -1;
    }
    return true;
  }
  if (std::strstr(line, "rows")) {
    // The number stands before the word: "# 12 rows" gives 12.
    if (std::sscanf(line, "# %d", &h->rows) != 1) h->rows = -1;
    return true;
  }
  if (std::strstr(line, "columns")) {
    if (std::sscanf(line, "# %d", &h->columns) != 1) h->columns = -1;
    return true;
  }
  bool xy = h->format == kTableFormatXY;
  if (std::strstr(line, "_unit")) {
    // The format line has to come before unit and token lines, because the axis count bounds the
    // numbers they may use.
    if (*axes == -1) {
      KorFprintf(stderr, "\nTrying to extract unit data with undefined table format.\n");
      return false;
    }
    // A table with axes gets its list at the first unit line, even if that line then fails to
    // scan. T1D has 2 axes and so 4 entries: the values, both axes and one spare. An XY list grows
    // only as far as the columns named.
    if (!xy && !h->units) ResizeTheList(&h->units, &h->unitCount, *axes + 2);
    // Blanks around the equals sign are required: in "# axis1_unit=mm" the first %255s takes the
    // whole text, the scan finds one item and the line is ignored without refusing the header. The
    // widths leave room for the terminator in the 256-character buffers.
    if (std::sscanf(line, "# %255s = %255s", key, value) != 2) return true;
    int k = 0;
    if (std::strcmp(key, "table_unit") == 0) {
      if (!xy) SetText(&h->units[0], value);
    } else if (AxisNumber(key, &k)) {
      // Axis numbers below the first axis, or beyond the table's axes, name no entry.
      int limit = xy ? kMaxXyColumn : *axes;
      if (k > limit || k < (xy ? 1 : 0)) {
        KorFprintf(stderr, "\nTrying to set axis %d unit on table having only %d axes.\n", k,
                   k > limit ? limit : *axes);
        return false;
      }
      // XY has no entry for the values, so axis3_unit goes to entry 2; in the other formats it
      // goes to entry 3, and axis 0 names the values.
      int entry = xy ? k - 1 : k;
      ResizeTheList(&h->units, &h->unitCount, entry + 1);
      SetText(&h->units[entry], value);
    }
    return true;
  }
  if (std::strstr(line, "_token")) {
    if (*axes == -1) {
      KorFprintf(stderr, "\nTrying to extract token data with undefined table format.\n");
      return false;
    }
    if (!xy && !h->tokens) ResizeTheList(&h->tokens, &h->tokenCount, *axes);
    if (std::sscanf(line, "# %255s = %255s", key, value) != 2) return true;
    int k = 0;
    if (AxisNumber(key, &k)) {
      // Tokens have no entry for the values in any format, so axis k is stored at k - 1 and 0 is
      // refused even where a unit line would accept it.
      int limit = xy ? kMaxXyColumn : *axes;
      if (k > limit || k < 1) {
        KorFprintf(stderr, "\nTrying to set axis %d token on table having only %d axes.\n", k,
                   k > limit ? limit : *axes);
        return false;
      }
      ResizeTheList(&h->tokens, &h->tokenCount, k);
      SetText(&h->tokens[k - 1], value);
    }
    return true;
  }
  return true;
}

FILE* OpenIfNamed(const char* path, const char* mode) { return std::fopen(path, mode); }

}  // namespace

TableHeader* NewTableHeader() {
  auto* header = static_cast<TableHeader*>(std::calloc(1, sizeof(TableHeader)));
  if (!header) {
    KorFprintf(stderr, "Memory allocation failed.\n");
    KorExit(1);
  }
  // calloc has already made the pointers null and the counts 0; these three need -1 because 0 is a
  // valid format code (1D) and a possible count.
  header->format = -1;
  header->rows = -1;
  header->columns = -1;
  header->conversionReport = 1;
  return header;
}

// Releases the unit and token texts and the line buffer as well, so whatever outlives the header
// has to be copied first, as rtable_get_tokens does.
void FreeTableHeader(TableHeader* header) {
  if (!header) return;
  FreeTexts(header->units, header->unitCount);
  FreeTexts(header->tokens, header->tokenCount);
  std::free(header->cipherFirst);
  std::free(header->cipherSecond);
  std::free(header->line);
  std::free(header);
}

// Tries the path with circuit name and environment variables expanded. If an expansion yields a
// text, that is the only path tried; otherwise the path is opened as given and then below the
// circuit directory. Null means nothing could be opened, and the caller closes the stream.
FILE* rtable_open(const char* path, const char* mode) {
  if (!path) return nullptr;
  if (std::strlen(path) > KOR_MAX_EXPANDED_PATH) {
    KorFprintf(stderr, "\nFilename '%s' is too long\n(exceeds %d characters).\n", path,
               KOR_MAX_EXPANDED_PATH);
    return nullptr;
  }
  std::string copy(path);
  for (char& c : copy)
    if (c == '\\') c = '/';
  char* circuit = nullptr;
  char* expanded = nullptr;
  if (ExpandCircuitNameInPath(copy.c_str(), &circuit)) {
    ExpandEnvVarInPath(circuit, &expanded);
    // One buffer must be left in expanded: the second expansion works on the result of the first,
    // which is kept if there was nothing more to expand.
    if (expanded)
      std::free(circuit);
    else
      expanded = circuit;
  } else {
    ExpandEnvVarInPath(copy.c_str(), &expanded);
  }
  if (expanded) {
    FILE* stream = OpenIfNamed(expanded, mode);
    std::free(expanded);
    return stream;
  }
  FILE* stream = OpenIfNamed(copy.c_str(), mode);
  if (stream) return stream;
  GlobalSystem* system = GetGlobalSystem();
  const char* directory = system && system->filenames ? GetCircuitDirectory() : nullptr;
  if (!directory || !*directory) return nullptr;
  std::string joined = std::string(directory) + "/" + copy;
  return OpenIfNamed(joined.c_str(), mode);
}

int ReadTableLine(FILE* stream, TableHeader* header) {
  return DataReadLine(stream, &header->line, &header->lineCapacity, 1) ? 1 : 0;
}

int ReadTableNumbers(FILE* stream, double* reals, int realCount, int* integers, int integerCount,
                     const char* message, TableHeader*) {
  return DataReadRealsAndInts(stream, reals, realCount, integers, integerCount, message);
}

// The end of the header shows only once the first body line has been read, so the header is
// counted in one pass and skipped in a second. With 3 '#' lines, the first pass reads 4 lines,
// then the stream is rewound and 3 are read again. The stream must therefore be seekable. A file
// without '#' lines is accepted with format, rows and columns still -1.
int ReadTableHeader(FILE* stream, TableHeader* header) {
  int headerLines = 0;
  int axes = -1;
  while (ReadTableLine(stream, header)) {
    if (header->line[0] != '#') break;
    ++headerLines;
    if (!ParseHeaderLine(header, header->line, &axes)) return 0;
  }
  // Also clears the end-of-file state left when the file holds nothing but header lines.
  std::rewind(stream);
  for (int i = 0; i < headerLines; ++i) ReadTableLine(stream, header);
  // Keeps the last header line from being taken for a body line.
  if (header->line) header->line[0] = '\0';
  return 1;
}

// Compares only the length of the known name, case-sensitively, so text after it is ignored:
// "2D-map" gives 1.
int TableFormatCode(const char* name) {
  if (!name) return -1;
  for (const FormatName& f : kFormatNames)
    if (std::strncmp(name, f.name, std::strlen(f.name)) == 0) return f.code;
  return -1;
}

int TableFormatName(char* buffer, int code) {
  for (const FormatName& f : kFormatNames)
    if (f.code == code) {
      std::strcpy(buffer, f.name);
      return 1;
    }
  std::strcpy(buffer, "unknown");
  return 0;
}

// Gives the number of axes that unit and token lines may name. Codes without a case, -1 among
// them, count as one axis.
int rtable_format_dim(const int* code) {
  if (*code >= kTableFormat1D && *code <= kTableFormat8D) return *code + 1;
  switch (*code) {
    case kTableFormatT1D:
    case kTableFormatXY:
      return 2;
    case kTableFormat0D:
      return 0;
    case kTableFormatT3D:
      return 3;
    default:
      return 1;
  }
}

// Inverse of rtable_format_dim for 1D to 8D: dimension 3 gives code 2. Dimensions outside 1 to 8
// give -1.
int rtable_nd_format(const int* dimension) {
  return *dimension >= 1 && *dimension <= 8 ? *dimension - 1 : -1;
}

// A header without a known format passes as whatever the caller expects; only a stated, different
// format is refused.
int CheckTableFormat(const char* path, int expected, int headerCode) {
  if (headerCode == -1 || headerCode == expected) return 1;
  char found[16];
  char wanted[16];
  TableFormatName(found, headerCode);
  TableFormatName(wanted, expected);
  KorFprintf(stderr, "\nThe file '%s' seems to be a '%s' table whereas '%s' is expected.\n", path,
             found, wanted);
  return 0;
}

// Returns -2 when the file cannot be opened and -1 when it opens but no format is found; either
// may still be replaced by the format of a compiled-in table.
int rtable_get_format(const char* path) {
  int result;
  if (FILE* stream = rtable_open(path, "r")) {
    TableHeader* header = NewTableHeader();
    if (ReadTableHeader(stream, header)) {
      result = header->format;
    } else {
      KorFprintf(stderr, "\nCheck header of file '%s'.\n", path);
      result = -1;
    }
    FreeTableHeader(header);
    if (result == -1) {
      std::rewind(stream);
      char line[2048];
      // fgets returns at most 2047 characters at a time, so a longer line uses up several of the
      // ten reads.
      for (int i = 0; i < 10 && std::fgets(line, sizeof line, stream); ++i)
        if (std::strstr(line, "Type of RSM:")) {
          result = kTableFormatRsm;
          break;
        }
    }
    std::fclose(stream);
  } else {
    result = -2;
  }
  if (result == -1 || result == -2) {
    int dimension = 0;
    // If one name is registered under several kinds, the first match in this order decides.
    if (rtablemd_in_memory(path))
      result = kTableFormatT1D;
    else if (rtablem3d_in_memory(path))
      result = kTableFormatT3D;
    else if (rtable0d_in_memory(path))
      result = kTableFormat0D;
    else if (rtablexy_in_memory(path))
      result = kTableFormatXY;
    else if (rtablend_in_memory(path, &dimension))
      result = rtable_nd_format(&dimension);
  }
  if (result == -2) KorFprintf(stderr, "\nImpossible to open file '%s'.\n", path);
  return result;
}

int rtable_get_tokens(const char* path, char*** tokens, int* count) {
  *tokens = nullptr;
  *count = 0;
  if (rtable_get_tokens_from_memory(path, tokens, count, kTableCached)) return 1;
  FILE* stream = rtable_open(path, "r");
  if (!stream) return rtable_get_tokens_from_memory(path, tokens, count, kTableEmbedded);
  TableHeader* header = NewTableHeader();
  int result = ReadTableHeader(stream, header);
  if (result) {
    int kept = 0;
    *tokens = CopyStringList(header->tokens, header->tokenCount, &kept, 0);
    *count = kept;
  } else {
    KorFprintf(stderr, "\nCheck header of file '%s'.\n", path);
  }
  FreeTableHeader(header);
  std::fclose(stream);
  return result;
}

char** rtableml(const char* name, int* count, const int* skipComments, int reportOpenFailure) {
  int skip = skipComments ? *skipComments : 0;
  char** lines = rtable_multi_line_from_memory(name, count, &skip, kTableCached);
  // The count, not the pointer, tells whether an entry was found; a negative count moves on to the
  // next source.
  if (*count >= 0) return lines;
  FILE* stream = rtable_open(name, "r");
  if (!stream) {
    lines = rtable_multi_line_from_memory(name, count, &skip, kTableEmbedded);
    if (*count >= 0) return lines;
    if (reportOpenFailure) KorFprintf(stderr, "Impossible to open file '%s'.", name);
    *count = -1;
    return nullptr;
  }
  int kept = 0;
  int capacity = 0;
  lines = nullptr;
  while (char* line = DataReadLine(stream, &lineReader->text, &lineReader->capacity, 1)) {
    // Skipped lines do not count as kept, so a file of comments alone is reported as empty when
    // skip is set.
    if (skip && line[0] == '#') continue;
    if (kept == capacity) {
      // The result goes to a separate pointer because a failed realloc leaves the old list
      // allocated, and it still has to be freed.
      auto* grown = static_cast<char**>(
          std::realloc(lines, sizeof(char*) * static_cast<size_t>(capacity + 10)));
      if (!grown) {
        FreeTexts(lines, kept);
        std::fclose(stream);
        *count = -1;
        memoryerror("rtableml");
      }
      lines = grown;
      capacity += 10;
    }
    // The reader's buffer is used again for the next line, so each kept line needs its own copy.
    lines[kept++] = KorStrdup(line, "rtableml");
  }
  std::fclose(stream);
  if (kept == 0) {
    // An empty file gives null with count 0, which callers can tell from the -1 of a file that
    // could not be opened.
    KorFprintf(stderr, "The file '%s' is empty.", name);
    std::free(lines);
    *count = 0;
    return nullptr;
  }
  if (tableCacheSetting == 1) rtable_multi_line_add(name, lines, kept, kTableCached);
  *count = kept;
  return lines;
}

char** rtableml_verbose(const char* name, int* count, const int* skipComments) {
  return rtableml(name, count, skipComments, 1);
}

void rtablesetcache_(const int* value) {
  // Other values are ignored and the current setting stays.
  if (*value == 0 || *value == 1) tableCacheSetting = *value;
}

int GetTableCacheSetting() { return tableCacheSetting; }
