// The XML form of the global-parameter file: Expat reader, names-only reader, writer.
//
// Expat's handlers are C callbacks: their bodies run inside a KorStopBarrier, a fatal
// stop raised in them halts the parser and is resumed after XML_Parse has returned.
#include <expat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpfile.h"
#include "gprecord.h"
#include "korexit.h"
#include "kormemory.h"

namespace {

// The block sizes affect only how often the file is read, not the result: Expat carries a token
// cut by a block's end over to the next call.
constexpr size_t kRecordBlock = 2048;
constexpr size_t kNamesBlock = 32;

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

bool Is(const XML_Char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

// The field of record that an element fills, or null when it is no text field.
char** TextField(GlobalParamRecord* record, const XML_Char* element) {
  if (Is(element, "VARNAME")) return &record->name;
  if (Is(element, "TITLE")) return &record->title;
  if (Is(element, "VALUE")) return &record->value;
  if (Is(element, "DEFAULT")) return &record->defaultValue;
  if (Is(element, "MIN_VALUE")) return &record->minValue;
  if (Is(element, "MAX_VALUE")) return &record->maxValue;
  if (Is(element, "UNIT")) return &record->unit;
  if (Is(element, "CIRCUIT_SCOPE_ID")) return &record->scopeId;
  if (Is(element, "DATA_PATH")) return &record->dataPath;
  return nullptr;
}

// Must list every element TextField knows, plus TYPE and ENUM_STRING: Start collects text for
// these names alone, so a field missing here would never be filled.
bool IsFieldElement(const XML_Char* element) {
  static constexpr const char* kFields[] = {
      "TYPE", "VARNAME",          "TITLE",     "VALUE",      "DEFAULT", "MIN_VALUE", "MAX_VALUE",
      "UNIT", "CIRCUIT_SCOPE_ID", "DATA_PATH", "ENUM_STRING"};
  for (const char* field : kFields)
    if (Is(element, field)) return true;
  return false;
}

// Grows the array by one entry per text; a new record starts with a null array and a count of 0,
// which the reallocation takes as a first allocation.
void AppendEnumString(GlobalParamRecord* record, const std::string& text) {
  auto* grown = static_cast<char**>(
      KorRealloc(record->enumStrings, sizeof(char*) * (static_cast<size_t>(record->enumCount) + 1),
                 "GPReadXmlFile"));
  record->enumStrings = grown;
  // The right side is evaluated first, so the count rises only when the copy exists and never
  // covers an unset entry.
  grown[record->enumCount++] = KorStrdup(text.c_str(), "GPReadXmlFile");
}

// Common part of both readers: the parser, the barrier of its handlers and the loop.
struct XmlRun {
  XML_Parser parser = nullptr;
  KorStopBarrier barrier;

  // Runs a handler body; a stop halts the parser, to be resumed after XML_Parse.
  template <class Body>
  void Handle(Body&& body) {
    // XML_FALSE makes the halt final: XML_Parse returns with an error status and the parse cannot
    // be continued.
    if (!barrier.Run(body)) XML_StopParser(parser, XML_FALSE);
  }
};

// Parses the whole file in blocks with the reader's handlers; true on success, false
// after the error message.
template <class Reader>
bool ParseInBlocks(Reader& reader, FILE* file, size_t blockSize) {
  Parser parser(XML_ParserCreate(nullptr));
  if (!parser) memoryerror("GPReadXmlFile");
  reader.parser = parser.get();
  // The handlers cast this pointer straight back to Reader, so it must be the address of the
  // reader itself and not of one of its bases.
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), Reader::StartHandler, Reader::EndHandler);
  XML_SetCharacterDataHandler(parser.get(), Reader::CharacterHandler);
  std::vector<char> block(blockSize);
  for (;;) {
    size_t n = std::fread(block.data(), 1, blockSize, file);
    // A short block marks the end. A file of exactly 4096 bytes read in blocks of 2048 needs a
    // third call with 0 bytes, which tells Expat that the document is over and lets it report an
    // unclosed element.
    bool final = n < blockSize;
    XML_Status status = XML_Parse(parser.get(), block.data(), static_cast<int>(n), final);
    // Must come before the status check: a halted parser also returns XML_STATUS_ERROR, and the
    // stop would otherwise be printed as a parse error.
    reader.barrier.Resume();  // a stop inside a handler continues from here
    if (status == XML_STATUS_ERROR) {
      std::fprintf(stderr, "%s at line %lu\n", XML_ErrorString(XML_GetErrorCode(parser.get())),
                   static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())));
      return false;
    }
    if (final) return true;
  }
}

// The three C handlers of a reader type, each running the reader's member in its barrier.
template <class Reader>
struct Handlers {
  static void XMLCALL StartHandler(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* reader = static_cast<Reader*>(data);
    reader->Handle([&] { reader->Start(name, attributes); });
  }
  static void XMLCALL EndHandler(void* data, const XML_Char* name) {
    auto* reader = static_cast<Reader*>(data);
    reader->Handle([&] { reader->End(name); });
  }
  static void XMLCALL CharacterHandler(void* data, const XML_Char* text, int length) {
    auto* reader = static_cast<Reader*>(data);
    reader->Handle([&] { reader->Characters(text, length); });
  }
};

// --- Records ---------------------------------------------------------------------------
struct RecordReader : XmlRun, Handlers<RecordReader> {
  enum State { kOutside, kList, kParameter, kField } state = kOutside;
  bool inList = false;
  bool collecting = false;
  std::string text;
  // Owned here, and null except between the start and the end of a PARAMETER inside the list.
  GlobalParamRecord* current = nullptr;
  std::vector<GlobalParamRecord*> primary;
  std::vector<GlobalParamRecord*> secondary;

  // Frees what was not handed over: after a parse error that is every record read so far, after
  // success nothing, because MoveInto has emptied both vectors.
  ~RecordReader() {
    GPFreeParam(&current);
    for (GlobalParamRecord* r : primary) GPFreeParam(&r);
    for (GlobalParamRecord* r : secondary) GPFreeParam(&r);
  }

  void Start(const XML_Char* name, const XML_Char** attributes) {
    if (Is(name, "GLOBAL_PARAMS_LIST")) {
      inList = true;
      state = kList;
    } else if (Is(name, "PARAMETER")) {
      GPFreeParam(&current);  // a PARAMETER left open inside another is dropped
      state = kParameter;
      if (!inList) return;  // records count only inside the list
      current = GPNewParam();
      if (!current) memoryerror("GPReadXmlFile");
      for (const XML_Char** a = attributes; a && a[0]; a += 2)
        if (Is(a[0], "EVAL_ORDER")) GPParseInt(a[1], &current->evalOrder);
    } else if (IsFieldElement(name) && current) {
      state = kField;
      collecting = true;
      text.clear();
    } else {
      // Elements such as ENUM_LIST and ENUM land here. They are only wrappers; the ENUM_STRING
      // inside them sets kField again.
      state = kOutside;
    }
  }

  void End(const XML_Char* name) {
    if (Is(name, "PARAMETER")) {
      // A record without a name can be neither divided nor declared: it is skipped.
      if (current && current->name && *current->name)
        (GPIsSecondary(current) == 1 ? secondary : primary).push_back(current);
      else
        GPFreeParam(&current);
      // The vector owns the record now; a pointer left here would have it freed twice.
      current = nullptr;
    } else if (Is(name, "GLOBAL_PARAMS_LIST")) {
      inList = false;
    } else if (current && collecting && state == kField) {
      if (Is(name, "TYPE")) {
        // Only the bare digit is taken: "2" gives 2, while "2 " or "4" leaves the type as it was,
        // 0 in a new record.
        if (text == "1" || text == "2" || text == "3") current->type = text[0] - '0';
      } else if (Is(name, "ENUM_STRING")) {
        if (!text.empty()) AppendEnumString(current, text);
      } else if (char** field = TextField(current, name)) {
        // A repeated element replaces the earlier text, and an empty one sets the field to null.
        GPSetString(field, text.empty() ? nullptr : text.c_str());
      }
    }
    // Done at every end tag, so blanks between elements are never stored. It also means that a
    // field holding a child element is not stored, because the child's end has already switched
    // collecting off.
    text.clear();
    collecting = false;
  }

  void Characters(const XML_Char* data, int length) {
    // Expat may deliver one text in several pieces, for instance around an entity or a block's
    // end, and without a final zero; hence the append with a length.
    if (state == kField && collecting) text.append(data, static_cast<size_t>(length));
  }
};

// Moves records into the list, whose previous array is released.
void MoveInto(GlobalParamList* list, std::vector<GlobalParamRecord*>& records) {
  GlobalParamRecord** array = nullptr;
  if (!records.empty()) {
    array = static_cast<GlobalParamRecord**>(
        KorMalloc(sizeof(GlobalParamRecord*) * records.size(), "GPReadXmlFile"));
    std::memcpy(array, records.data(), sizeof(GlobalParamRecord*) * records.size());
  }
  std::free(list->params);
  list->params = array;
  list->count = static_cast<uint32_t>(records.size());
  // Gives up the reader's ownership, else its destructor would free the records now in the list.
  records.clear();
}

// --- Names -------------------------------------------------------------------------------
struct NamesReader : XmlRun, Handlers<NamesReader> {
  bool collecting = false;
  bool hasDataPath = false;
  bool hasName = false;
  std::string name;
  std::vector<std::string> without;
  std::vector<std::string> with;

  void Start(const XML_Char* element, const XML_Char**) {
    if (Is(element, "PARAMETER")) {
      name.clear();
      hasName = hasDataPath = false;
    } else if (Is(element, "VARNAME")) {
      collecting = true;
      hasName = true;
      // A second VARNAME in the same parameter starts over, so the last one counts.
      name.clear();
    } else if (Is(element, "DATA_PATH")) {
      hasDataPath = true;
    }
  }
  void End(const XML_Char* element) {
    if (Is(element, "VARNAME")) {
      collecting = false;
    } else if (Is(element, "PARAMETER")) {
      if (hasName && !name.empty()) (hasDataPath ? with : without).push_back(name);
      name.clear();
      hasName = hasDataPath = false;
    }
  }
  void Characters(const XML_Char* data, int length) {
    if (collecting) name.append(data, static_cast<size_t>(length));
  }
};

void StoreNames(const std::vector<std::string>& names, int* count, char*** array) {
  char** stored = nullptr;
  if (!names.empty()) {
    stored = static_cast<char**>(KorCalloc(names.size(), sizeof(char*), "GPReadXmlNames"));
    for (size_t i = 0; i < names.size(); ++i)
      stored[i] = KorStrdup(names[i].c_str(), "GPReadXmlNames");
  }
  // The caller may pass null for the array and still get the count; the copies made are then freed
  // again.
  if (array)
    *array = stored;
  else if (stored) {
    for (size_t i = 0; i < names.size(); ++i) std::free(stored[i]);
    std::free(stored);
  }
  if (count) *count = static_cast<int>(names.size());
}

// --- Writing -------------------------------------------------------------------------------
void WriteField(FILE* file, const char* element, const char* text) {
  // An empty text is left out like a null one, and the reader leaves the field of a missing
  // element null, so an empty text comes back as null.
  if (!text || !*text) return;
  char* escaped = GPEscapeXml(text);
  std::fprintf(file, "%s<%s>%s</%s>\n", "\t\t", element, escaped, element);
  std::free(escaped);
}

}  // namespace

int GPReadXmlFile(FILE* file, GlobalParamList* primary, GlobalParamList* secondary) {
  if (!file || !primary || !secondary) return -1;
  RecordReader reader;
  if (!ParseInBlocks(reader, file, kRecordBlock)) return -1;
  // The lists are touched only after the whole file has parsed.
  MoveInto(primary, reader.primary);
  MoveInto(secondary, reader.secondary);
  return 0;
}

int GPReadXmlNames(FILE* file, int* countWithout, char*** namesWithout, int* countWith,
                   char*** namesWith) {
  if (!file) return -1;
  NamesReader reader;
  if (!ParseInBlocks(reader, file, kNamesBlock)) return -1;
  StoreNames(reader.without, countWithout, namesWithout);
  StoreNames(reader.with, countWith, namesWith);
  return 0;
}

int GPWriteXmlFile(FILE* file, const GlobalParamList* list) {
  if (!file) return -1;
  // No recoding takes place here, so the record texts must already be UTF-8, as the legacy reader
  // leaves them.
  if (std::fprintf(file, "<?xml version=\"%s\" encoding=\"%s\"?>\n", "1.0", "UTF-8") < 0) return -1;
  if (std::fprintf(file, "<!DOCTYPE %s>\n", "GP") < 0) return -1;
  std::fprintf(file, "<%s>\n", "GLOBAL_PARAMS_LIST");
  for (uint32_t i = 0; list && i < list->count; ++i) {
    const GlobalParamRecord* r = list->params[i];
    // Null entries occur after GPFreeAllParams, which empties the slots but keeps the count.
    if (!r) continue;
    std::string number = std::to_string(r->evalOrder);
    char* order = GPEscapeXml(number.c_str());
    std::fprintf(file, "%s<%s %s=\"%s\">\n", "\t", "PARAMETER", "EVAL_ORDER", order);
    std::free(order);
    std::fprintf(file, "%s<%s>%d</%s>\n", "\t\t", "TYPE", r->type, "TYPE");
    WriteField(file, "VARNAME", r->name);
    WriteField(file, "TITLE", r->title);
    WriteField(file, "VALUE", r->value);
    WriteField(file, "DEFAULT", r->defaultValue);
    WriteField(file, "MIN_VALUE", r->minValue);
    WriteField(file, "MAX_VALUE", r->maxValue);
    WriteField(file, "UNIT", r->unit);
    WriteField(file, "CIRCUIT_SCOPE_ID", r->scopeId);
    WriteField(file, "DATA_PATH", r->dataPath);
    if (r->enumStrings && r->enumCount != 0) {
      std::fprintf(file, "%s<%s>\n", "\t\t", "ENUM_LIST");
      std::fprintf(file, "%s<%s>\n", "\t\t\t", "ENUM");
      // The three nested elements are for the file's layout; the reader picks up each ENUM_STRING
      // by its name alone.
      for (uint32_t e = 0; e < r->enumCount; ++e) {
        char* escaped = GPEscapeXml(r->enumStrings[e] ? r->enumStrings[e] : "");
        std::fprintf(file, "%s<%s>%s</%s>\n", "\t\t\t\t", "ENUM_STRING", escaped, "ENUM_STRING");
        std::free(escaped);
      }
      std::fprintf(file, "%s</%s>\n", "\t\t\t", "ENUM");
      std::fprintf(file, "%s</%s>\n", "\t\t", "ENUM_LIST");
    }
    std::fprintf(file, "%s</%s>\n", "\t", "PARAMETER");
  }
  std::fprintf(file, "</%s>\n", "GLOBAL_PARAMS_LIST");
  return 0;
}
