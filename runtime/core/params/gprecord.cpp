/*
 * Holds the operations on a global-parameter record and on lists of them: creating, copying,
 * freeing, recoding, reading fields out, setting them and dividing records into primary and
 * secondary. A record owns its texts and its enum array, so setters store copies and getters hand
 * out new ones. A list owns just its array of pointers; the records in it are shared with whoever
 * else holds them. To release both, call GPFreeAllParams first and GPFreeParamList after it.
 * Optional texts are null when absent, and a record's type (1 real, 2 integer, 3 text) decides
 * which fields the accessors let through.
 */
#include "gprecord.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kormemory.h"

namespace {

char* Copy(const char* text) { return text ? KorStrdup(text, "GPSetString") : nullptr; }

// Visits the nine texts of a record in their order.
template <class Record, class Visit>
void ForEachText(Record* record, Visit visit) {
  visit(record->name);
  visit(record->title);
  visit(record->value);
  visit(record->unit);
  visit(record->minValue);
  visit(record->maxValue);
  visit(record->defaultValue);
  visit(record->scopeId);
  visit(record->dataPath);
}

// Remembers the lead byte and decides at the continuation byte: after C2 the byte itself is the
// Latin-1 character, after C3 it is the byte plus 0x40. So C3 A9 becomes E9. The three bytes E2 82
// AC become a single question mark, written at the lead byte.
std::string Utf8ToLatin1(const char* text) {
  enum { kNone, kC2, kC3 } pending = kNone;
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char b = *p;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      pending = kNone;
    } else if (b <= 0xBF) {
      // Continuation bytes of a character already replaced are dropped.
      if (pending == kC2) out.push_back(static_cast<char>(b));
      if (pending == kC3) out.push_back(static_cast<char>(b + 0x40));
      pending = kNone;
    } else if (b == 0xC2) {
      pending = kC2;
    } else if (b == 0xC3) {
      pending = kC3;
    } else {
      out.push_back('?');
      pending = kNone;
    }
  }
  return out;
}

// The reverse mapping: A0 to BF get the lead byte C2, C0 to FF get C3 and lose 0x40. E9 becomes C3
// A9, so a text can grow to twice its length.
std::string Latin1ToUtf8(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char b = *p;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b >= 0xA0 && b <= 0xBF) {
      out.push_back(static_cast<char>(0xC2));
      out.push_back(static_cast<char>(b));
    } else if (b >= 0xC0) {
      out.push_back(static_cast<char>(0xC3));
      out.push_back(static_cast<char>(b - 0x40));
    }  // 0x80 to 0x9F have no Latin-1 character: dropped
  }
  return out;
}

int Recode(char** text, std::string (*recode)(const char*)) {
  if (!text) return -1;
  // A null or empty text needs no recoding and counts as success.
  if (!*text || !**text) return 0;
  char* recoded = KorStrdup(recode(*text).c_str(), "GPRecode");
  std::free(*text);
  *text = recoded;
  return 0;
}

int CopyRecoded(char** destination, const char* source, std::string (*recode)(const char*)) {
  // The destination must be null on entry, so that a text it already holds is not overwritten and
  // lost.
  if (!destination || *destination || !source) return -1;
  *destination = KorStrdup(recode(source).c_str(), "GPCopyRecoded");
  return 0;
}

int GetField(const GlobalParamRecord* record, const char* field, char** destination) {
  if (!record || !destination || *destination) return -1;
  *destination = Copy(field);
  // Success is 1 even when the field is null; the destination then stays null.
  return 1;
}

bool HasLimits(const GlobalParamRecord* record) { return record->type == 1 || record->type == 2; }

GlobalParamRecord* NewTyped(int type, const char* name, const char* title, const char* value,
                            const char* unit, const char* minValue, const char* maxValue,
                            const char* defaultValue, const char* scopeId, const char* dataPath) {
  // The name is the one text a typed record cannot do without; the others may be null.
  if (!name || !*name) return nullptr;
  GlobalParamRecord* record = GPNewParam();
  if (!record) return nullptr;
  record->type = type;
  record->name = Copy(name);
  record->title = Copy(title);
  record->value = Copy(value);
  record->unit = Copy(unit);
  record->minValue = Copy(minValue);
  record->maxValue = Copy(maxValue);
  record->defaultValue = Copy(defaultValue);
  record->scopeId = Copy(scopeId);
  record->dataPath = Copy(dataPath);
  return record;
}

}  // namespace

void GPSetString(char** text, const char* source) {
  if (!text) return;
  char* copy = Copy(source);  // first, since source may be the text itself
  std::free(*text);
  *text = copy;
}

// Setting to null frees the old text and clears the pointer.
void GPFreeString(char** text) { GPSetString(text, nullptr); }

void GPFreeStringArray(char*** array, int count) {
  if (!array || !*array || count <= 0) return;
  for (int i = 0; i < count; ++i) std::free((*array)[i]);
  std::free(*array);
  *array = nullptr;
}

// Gives the number copied, or 0 with the target untouched when there is nothing to copy or memory
// is short. Null entries stay null. An array the target already holds is overwritten, not freed.
int GPCopyStringArray(char*** target, const char* const* source, int count) {
  if (!target || !source || count <= 0) return 0;
  auto* copies = static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
  if (!copies) return 0;
  for (int i = 0; i < count; ++i) copies[i] = Copy(source[i]);
  *target = copies;
  return count;
}

// Resizes the array to exactly index + 1 entries and returns that number. Calls must therefore go
// up one by one: a lower index would cut off later entries, a skipped one would leave an unset
// pointer. INT_MAX is refused because index + 1 would overflow.
int GPSetStringAt(char*** array, int index, const char* text) {
  if (!array || !text || index < 0 || index == INT_MAX) return -1;
  auto* grown =
      static_cast<char**>(std::realloc(*array, sizeof(char*) * (static_cast<size_t>(index) + 1)));
  if (!grown) return -1;
  *array = grown;
  grown[index] = Copy(text);
  return index + 1;
}

int GPCopyUtf8ToLatin1(char** destination, const char* source) {
  return CopyRecoded(destination, source, Utf8ToLatin1);
}
int GPCopyLatin1ToUtf8(char** destination, const char* source) {
  return CopyRecoded(destination, source, Latin1ToUtf8);
}
int GPUtf8ToLatin1(char** text) { return Recode(text, Utf8ToLatin1); }
int GPLatin1ToUtf8(char** text) { return Recode(text, Latin1ToUtf8); }

int GPParamToLatin1(GlobalParamRecord* record) {
  if (!record) return -1;
  ForEachText(record, [](char*& text) { GPUtf8ToLatin1(&text); });
  return 0;
}

int GPParamToUtf8(GlobalParamRecord* record) {
  if (!record) return -1;
  ForEachText(record, [](char*& text) { GPLatin1ToUtf8(&text); });
  return 0;
}

int GPParseReal(const char* text, double* target) {
  if (!text) return -1;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // Without a leading number the target keeps its value and the result is still 0. Trailing
  // characters are ignored: "1.5um" gives 1.5.
  if (end != text && target) *target = value;
  return 0;
}

int GPParseInt(const char* text, int* target) {
  if (!text) return -1;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would make a good number
  // look out of range.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end != text && errno == 0 && value >= INT_MIN && value <= INT_MAX && target)
    *target = static_cast<int>(value);
  return 0;
}

int GPParseUnsigned(const char* text, uint32_t* target) {
  if (!text) return -1;
  // Read wide, then checked against the 32-bit target (a negative text wraps beyond it).
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 10);
  // 4294967295 is stored; 4294967296 leaves the target as it was, through the comparison or, where
  // long has 32 bits, through errno.
  if (end != text && errno == 0 && value <= UINT32_MAX && target)
    *target = static_cast<uint32_t>(value);
  return 0;
}

GlobalParamRecord* GPNewParam() {
  auto* record = static_cast<GlobalParamRecord*>(std::calloc(1, sizeof(GlobalParamRecord)));
  // Everything else is zero: null texts, type 0, no enum strings. GPCopyParam and GPSetString rely
  // on that, since they free what a field held before.
  if (record) record->evalOrder = -1;
  return record;
}

GlobalParamRecord* GPNewRealParam(const char* name, const char* title, const char* value,
                                  const char* unit, const char* minValue, const char* maxValue,
                                  const char* defaultValue, const char* scopeId,
                                  const char* dataPath) {
  return NewTyped(1, name, title, value, unit, minValue, maxValue, defaultValue, scopeId, dataPath);
}

GlobalParamRecord* GPNewIntegerParam(const char* name, const char* title, const char* value,
                                     const char* minValue, const char* maxValue,
                                     const char* defaultValue, const char* scopeId,
                                     const char* dataPath) {
  return NewTyped(2, name, title, value, nullptr, minValue, maxValue, defaultValue, scopeId,
                  dataPath);
}

GlobalParamRecord* GPNewTextParam(const char* name, const char* title, const char* value,
                                  const char* defaultValue, const char* scopeId,
                                  const char* dataPath) {
  return NewTyped(3, name, title, value, nullptr, nullptr, nullptr, defaultValue, scopeId,
                  dataPath);
}

// Clears the caller's pointer, so a second call does nothing. Other copies of the pointer, such as
// one in a list, are not cleared.
void GPFreeParam(GlobalParamRecord** record) {
  if (!record || !*record) return;
  ForEachText(*record, [](char*& text) { std::free(text); });
  for (uint32_t i = 0; (*record)->enumStrings && i < (*record)->enumCount; ++i)
    std::free((*record)->enumStrings[i]);
  std::free((*record)->enumStrings);
  std::free(*record);
  *record = nullptr;
}

// The destination must be an initialised record, because its old texts and enum strings are freed.
int GPCopyParam(const GlobalParamRecord* source, GlobalParamRecord* destination) {
  if (!source || !destination) return -1;
  // Copying onto itself must end here: the enum strings would be freed below before they are read.
  if (source == destination) return 0;
  destination->type = source->type;
  GPSetString(&destination->name, source->name);
  GPSetString(&destination->title, source->title);
  GPSetString(&destination->value, source->value);
  GPSetString(&destination->unit, source->unit);
  GPSetString(&destination->minValue, source->minValue);
  GPSetString(&destination->maxValue, source->maxValue);
  GPSetString(&destination->defaultValue, source->defaultValue);
  GPSetString(&destination->scopeId, source->scopeId);
  GPSetString(&destination->dataPath, source->dataPath);
  destination->evalOrder = source->evalOrder;
  for (uint32_t i = 0; destination->enumStrings && i < destination->enumCount; ++i)
    std::free(destination->enumStrings[i]);
  std::free(destination->enumStrings);
  destination->enumStrings = nullptr;
  destination->enumCount = 0;
  if (source->enumStrings && source->enumCount > 0 &&
      GPCopyStringArray(&destination->enumStrings, source->enumStrings,
                        static_cast<int>(source->enumCount)) > 0)
    destination->enumCount = source->enumCount;
  return 0;
}

// The conditional keeps a null record from being dereferenced while the argument is built;
// GetField then returns -1 for it. The getters below work the same way.
int GPGetName(const GlobalParamRecord* r, char** d) {
  return GetField(r, r ? r->name : nullptr, d);
}
int GPGetTitle(const GlobalParamRecord* r, char** d) {
  return GetField(r, r ? r->title : nullptr, d);
}
int GPGetValue(const GlobalParamRecord* r, char** d) {
  return GetField(r, r ? r->value : nullptr, d);
}
int GPGetDefault(const GlobalParamRecord* r, char** d) {
  return GetField(r, r ? r->defaultValue : nullptr, d);
}
int GPGetScopeId(const GlobalParamRecord* r, char** d) {
  return GetField(r, r ? r->scopeId : nullptr, d);
}
int GPGetDataPath(const GlobalParamRecord* r, char** d) {
  return GetField(r, r ? r->dataPath : nullptr, d);
}
int GPGetUnit(const GlobalParamRecord* r, char** d) {
  // A unit exists for real parameters alone. A null record passes this test and is refused by
  // GetField.
  if (r && r->type != 1) return -1;
  return GetField(r, r ? r->unit : nullptr, d);
}
int GPGetMinValue(const GlobalParamRecord* r, char** d) {
  if (r && !HasLimits(r)) return -1;
  return GetField(r, r ? r->minValue : nullptr, d);
}
int GPGetMaxValue(const GlobalParamRecord* r, char** d) {
  if (r && !HasLimits(r)) return -1;
  return GetField(r, r ? r->maxValue : nullptr, d);
}

// Open to any type, and a null text clears the value.
int GPSetValue(GlobalParamRecord* record, const char* text) {
  if (!record) return -1;
  GPSetString(&record->value, text);
  return 1;
}

int GPSetUnit(GlobalParamRecord* record, const char* text) {
  if (!record || record->type != 1) return -1;
  GPSetString(&record->unit, text);
  return 1;
}

int GPSetMinValue(GlobalParamRecord* record, const char* text) {
  // Unlike GPSetValue and GPSetUnit, the two limit setters refuse a null text, so a limit cannot
  // be cleared through them.
  if (!record || !HasLimits(record) || !text) return -1;
  GPSetString(&record->minValue, text);
  return 1;
}

int GPSetMaxValue(GlobalParamRecord* record, const char* text) {
  if (!record || !HasLimits(record) || !text) return -1;
  GPSetString(&record->maxValue, text);
  return 1;
}

int GPGetType(const GlobalParamRecord* record, int* type) {
  if (!record || !type) return -1;
  *type = record->type;
  return 1;
}

int GPGetEvalOrder(const GlobalParamRecord* record, int* order) {
  if (!record || !order) return -1;
  *order = record->evalOrder;
  return 1;
}

int GPSetEvalOrder(GlobalParamRecord* record, int order) {
  if (!record) return -1;
  record->evalOrder = order;
  return 1;
}

int GPHasEnumStrings(const GlobalParamRecord* record) {
  if (!record) return -1;
  // Enum strings count for integer parameters only: a record of another type gives 0 even when it
  // holds some.
  return record->type == 2 && record->enumStrings && record->enumCount != 0 ? 1 : 0;
}

int GPGetEnumStrings(const GlobalParamRecord* record, char*** array, int* count) {
  // A null record gives -1 from GPHasEnumStrings and so fails here as well.
  if (!array || !count || GPHasEnumStrings(record) != 1) return -1;
  if (record->enumCount > static_cast<uint32_t>(INT_MAX)) return -1;
  int n = static_cast<int>(record->enumCount);
  if (GPCopyStringArray(array, record->enumStrings, n) != n) return -1;
  *count = n;
  return 1;
}

int GPSetEnumStrings(GlobalParamRecord* record, const char* const* array, int count) {
  if (!record || record->type != 2 || count < 0 || (count != 0 && !array)) return -1;
  char** copies = nullptr;
  // Copied before the old strings are freed, so the array passed in may be the record's own and a
  // failed copy leaves the record as it was. A count of 0 clears the strings.
  if (array && count > 0 && GPCopyStringArray(&copies, array, count) != count) return -1;
  for (uint32_t i = 0; record->enumStrings && i < record->enumCount; ++i)
    std::free(record->enumStrings[i]);
  std::free(record->enumStrings);
  record->enumStrings = copies;
  record->enumCount = copies ? static_cast<uint32_t>(count) : 0;
  return 1;
}

// Three tests in turn, any of which makes the record secondary: the marker anywhere in the name, a
// data path that differs from the name, a scope other than "0". Name "w" with data path "w" and
// scope "0" is primary; with scope "3" it is secondary.
int GPIsSecondary(const GlobalParamRecord* record) {
  if (!record) return -1;
  if (record->name && std::strstr(record->name, "zz__HIDDEN")) return 1;
  if (record->dataPath && *record->dataPath &&
      (!record->name || std::strcmp(record->dataPath, record->name) != 0))
    return 1;
  if (record->scopeId && *record->scopeId && std::strcmp(record->scopeId, "0") != 0) return 1;
  return 0;
}

GlobalParamList* GPNewParamList() {
  return static_cast<GlobalParamList*>(std::calloc(1, sizeof(GlobalParamList)));
}

// Frees the list and its pointer array, not the records.
void GPFreeParamList(GlobalParamList** list) {
  if (!list || !*list) return;
  std::free((*list)->params);
  std::free(*list);
  *list = nullptr;
}

int GPAppendParam(GlobalParamList* list, GlobalParamRecord* record) {
  if (!list || !record) return -1;
  // Stores the pointer itself, without a copy. If the growth fails, the old array is still valid
  // and the record stays with the caller.
  auto* grown = static_cast<GlobalParamRecord**>(std::realloc(
      list->params, sizeof(GlobalParamRecord*) * (static_cast<size_t>(list->count) + 1)));
  if (!grown) return -1;
  list->params = grown;
  list->params[list->count++] = record;
  return 0;
}

// Takes out every record of that name and gives -1 when there is none. The records are not freed,
// so the caller needs another pointer to them. Null entries are kept.
int GPRemoveParam(GlobalParamList* list, const char* name) {
  if (!list || !name) return -1;
  auto keep = [name](const GlobalParamRecord* r) {
    return !r || !r->name || std::strcmp(r->name, name) != 0;
  };
  uint32_t kept = 0;
  // Counted first so that the new array has its exact size and the list stays whole if the
  // allocation fails.
  for (uint32_t i = 0; i < list->count; ++i)
    if (keep(list->params[i])) ++kept;
  if (kept == list->count) return -1;
  GlobalParamRecord** array = nullptr;
  if (kept > 0) {
    array = static_cast<GlobalParamRecord**>(std::malloc(sizeof(GlobalParamRecord*) * kept));
    if (!array) return -1;
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < list->count; ++i)
    if (keep(list->params[i])) array[n++] = list->params[i];
  std::free(list->params);
  list->params = array;
  list->count = kept;
  return 0;
}

int GPGetParamCount(const GlobalParamList* list, int* count) {
  if (!list || !count) return -1;
  *count = static_cast<int>(list->count);
  return 0;
}

int GPGetParam(const GlobalParamList* list, int index, GlobalParamRecord** record) {
  // The entry handed out is the list's own pointer, not a copy, and is null after GPFreeAllParams.
  if (!list || !record || index < 0 || static_cast<uint32_t>(index) >= list->count) return -1;
  *record = list->params[index];
  return 0;
}

// Joins pointers, not records: the target then shares its records with both sources, and
// GPFreeAllParams may be called on just one of them. With 3 and 2 records the second list starts
// at index 3.
int GPConcatParamLists(GlobalParamList* target, const GlobalParamList* first,
                       const GlobalParamList* second) {
  if (!target || !first || !second) return -1;
  size_t total = static_cast<size_t>(first->count) + second->count;
  GlobalParamRecord** array = nullptr;
  if (total > 0) {
    array = static_cast<GlobalParamRecord**>(std::malloc(sizeof(GlobalParamRecord*) * total));
    if (!array) return -1;
    for (uint32_t i = 0; i < first->count; ++i) array[i] = first->params[i];
    for (uint32_t i = 0; i < second->count; ++i) array[first->count + i] = second->params[i];
  }
  std::free(target->params);  // after the copy: the target may be one of the sources
  target->params = array;
  target->count = static_cast<uint32_t>(total);
  return 0;
}

void GPFreeAllParams(GlobalParamList* list) {
  if (!list) return;
  // GPFreeParam gets the address of the slot, so each entry becomes null while array and count
  // remain.
  for (uint32_t i = 0; i < list->count; ++i) GPFreeParam(&list->params[i]);
}
