// Global-parameter records and lists: the in-memory form of the descriptions in a
// circuit's global-parameter file, and the recodings between UTF-8 and Latin-1.
//
// Texts are NUL-terminated, allocated with the standard allocator and owned by the
// record that holds them; records hold UTF-8. A list refers to its records but does not
// own them: GPFreeAllParams (or GPFreeParam one by one) destroys them, GPFreeParamList
// only the list.
//
// Results: most operations give 1 for success and -1 for refusal, the list operations 0
// and -1, the text-array operations counts. An "empty destination" is a text pointer
// that holds null on entry; when it already holds a text the operation refuses with -1
// and changes nothing, so that no text is lost.
#pragma once

#include <cstdint>

struct GlobalParamRecord {
  int32_t type;  // 0 not set, 1 real, 2 integer, 3 text
  // The nine texts, each absent (null) or owned; walked in this order by the operations
  // on all texts of a record.
  char* name;          // VARNAME
  char* title;         // TITLE
  char* value;         // VALUE
  char* unit;          // UNIT, real parameters
  char* minValue;      // MIN_VALUE, real and integer parameters
  char* maxValue;      // MAX_VALUE, real and integer parameters
  char* defaultValue;  // DEFAULT
  char* scopeId;       // CIRCUIT_SCOPE_ID; "0" counts as absent for GPIsSecondary
  char* dataPath;      // DATA_PATH
  int32_t evalOrder;   // -1 when none is given
  char** enumStrings;  // ENUM_STRING texts of an integer parameter
  uint32_t enumCount;
};

struct GlobalParamList {
  GlobalParamRecord** params;
  uint32_t count;
};

// --- Texts ------------------------------------------------------------------------------
void GPSetString(char** text, const char* source);
void GPFreeString(char** text);
void GPFreeStringArray(char*** array, int count);
int GPCopyStringArray(char*** target, const char* const* source, int count);
// Grows (or shrinks) *array to index + 1 entries and stores a copy of text at index; the
// entry is overwritten, not freed, and entries added below index are not set, so
// callers fill an array in index order. index + 1, or -1.
int GPSetStringAt(char*** array, int index, const char* text);
int GPCopyUtf8ToLatin1(char** destination, const char* source);
int GPCopyLatin1ToUtf8(char** destination, const char* source);
int GPUtf8ToLatin1(char** text);
int GPLatin1ToUtf8(char** text);
int GPParamToLatin1(GlobalParamRecord* record);
int GPParamToUtf8(GlobalParamRecord* record);
// Numbers as "%lf", "%d" and "%lu" read them; a text that does not read, or a number
// that does not fit the target, leaves the target as it was. 0, or -1 for a null text.
int GPParseReal(const char* text, double* target);
int GPParseInt(const char* text, int* target);
int GPParseUnsigned(const char* text, uint32_t* target);

// --- Records ----------------------------------------------------------------------------
GlobalParamRecord* GPNewParam();
// Null when the name is null or empty; null texts stay absent.
GlobalParamRecord* GPNewRealParam(const char* name, const char* title, const char* value,
                                  const char* unit, const char* minValue, const char* maxValue,
                                  const char* defaultValue, const char* scopeId,
                                  const char* dataPath);
GlobalParamRecord* GPNewIntegerParam(const char* name, const char* title, const char* value,
                                     const char* minValue, const char* maxValue,
                                     const char* defaultValue, const char* scopeId,
                                     const char* dataPath);
GlobalParamRecord* GPNewTextParam(const char* name, const char* title, const char* value,
                                  const char* defaultValue, const char* scopeId,
                                  const char* dataPath);
void GPFreeParam(GlobalParamRecord** record);
int GPCopyParam(const GlobalParamRecord* source, GlobalParamRecord* destination);

// Getters: a new copy of the field (null when absent) into an empty destination.
int GPGetName(const GlobalParamRecord* record, char** destination);
int GPGetTitle(const GlobalParamRecord* record, char** destination);
int GPGetValue(const GlobalParamRecord* record, char** destination);
int GPGetDefault(const GlobalParamRecord* record, char** destination);
int GPGetScopeId(const GlobalParamRecord* record, char** destination);
int GPGetDataPath(const GlobalParamRecord* record, char** destination);
int GPGetUnit(const GlobalParamRecord* record, char** destination);      // real only
int GPGetMinValue(const GlobalParamRecord* record, char** destination);  // real, integer
int GPGetMaxValue(const GlobalParamRecord* record, char** destination);  // real, integer

int GPSetValue(GlobalParamRecord* record, const char* text);
int GPSetUnit(GlobalParamRecord* record, const char* text);
int GPSetMinValue(GlobalParamRecord* record, const char* text);
int GPSetMaxValue(GlobalParamRecord* record, const char* text);
int GPGetType(const GlobalParamRecord* record, int* type);
int GPGetEvalOrder(const GlobalParamRecord* record, int* order);
int GPSetEvalOrder(GlobalParamRecord* record, int order);
int GPHasEnumStrings(const GlobalParamRecord* record);
int GPGetEnumStrings(const GlobalParamRecord* record, char*** array, int* count);
int GPSetEnumStrings(GlobalParamRecord* record, const char* const* array, int count);
// 1 when the name contains "zz__HIDDEN", or the data path is set and differs from the
// name, or the scope identifier is set and not "0"; else 0; -1 for a null record.
int GPIsSecondary(const GlobalParamRecord* record);

// --- Lists ------------------------------------------------------------------------------
GlobalParamList* GPNewParamList();
void GPFreeParamList(GlobalParamList** list);
int GPAppendParam(GlobalParamList* list, GlobalParamRecord* record);
// Takes every record of that name out of the list (the records are not destroyed).
int GPRemoveParam(GlobalParamList* list, const char* name);
int GPGetParamCount(const GlobalParamList* list, int* count);
int GPGetParam(const GlobalParamList* list, int index, GlobalParamRecord** record);
int GPConcatParamLists(GlobalParamList* target, const GlobalParamList* first,
                       const GlobalParamList* second);
void GPFreeAllParams(GlobalParamList* list);
