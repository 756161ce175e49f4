/*
 * Reads and writes a model's parameter values by index into its entry table, where an entry gives
 * a type and a position in one of the typed arrays. The pointer functions do the checking, and the
 * typed getters and setters go through them, so these touch a value only after index, type and
 * array position have passed. The two bulk readers hand entries in mode kParamFromTexts to
 * SetParameterFromText, which evaluates or expands the text and calls the typed setter. A value
 * set from outside must therefore be marked with MarkParameterSet before a bulk read, or the read
 * replaces it. All parameter state lives in the caller's set.
 */
#include "set_parameter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filenames.h"
#include "global_params.h"
#include "korexit.h"
#include "kormessage.h"
#include "korsystem.h"
#include "valuestreams.h"

namespace {

const ParamInfo* Entry(const ParamSet* set, int index) {
  if (!set || !set->paramInfos || index < 0 || index >= set->paramInfosSize) return nullptr;
  return &set->paramInfos[index];
}

// An entry that points beyond its array is a fault of the generated table; it is
// reported and refused instead of stopping the host.
bool InArray(const ParamInfo* info, const void* array, int32_t size, const char* sizeField) {
  // A null array is refused as well, so an entry for v, y or discrete cannot be used until the set
  // points at that array.
  if (array && info->arrayIdx >= 0 && info->arrayIdx < size) return true;
  KorFprintf(stderr, "Parameter table check failed: d->paramInfos[idx].arrayIdx < d->%s\n",
             sizeField);
  return false;
}

// Indexes the table directly, so the caller must have checked set and index. A negative
// submodelIndex or an absent table gives an empty name, never null, which keeps the result fit for
// "%s".
const char* SubmodelName(const ParamSet* set, int index) {
  int submodel = set->paramInfos[index].submodelIndex;
  const char* name = set->submodelNames && submodel >= 0 ? set->submodelNames[submodel] : nullptr;
  return name ? name : "";
}

// A set without entries is complete as it is; entries without their table are refused.
bool UsableSet(const ParamSet* set) {
  return set && set->paramInfosSize >= 0 && (set->paramInfos || set->paramInfosSize == 0);
}

// There is no size argument: message must be null or hold KOR_PARAM_MESSAGE_SIZE bytes, and a
// longer text is cut to that.
void CheckParametersMessage(char* message, const ParamSet* set, int index) {
  if (message)
    std::snprintf(message, KOR_PARAM_MESSAGE_SIZE, "Check parameters of %s.\n",
                  SubmodelName(set, index));
}

// Values as an int32: truncated toward zero; out of range (or not a number) refused.
bool ToInteger(double value, int32_t* result) {
  // The bounds are exclusive and one beyond the int32 range because truncation comes afterwards:
  // 2147483647.9 still fits as 2147483647, while 2147483648.0 is refused. The negated form also
  // catches NaN, for which both comparisons are false; converting such values would be undefined.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  *result = static_cast<int32_t>(value);
  return true;
}

}  // namespace

// Gives a pointer straight into the set's array, so writes through it change the parameter. With a
// null where it only checks the entry.
int GetIntegerParameterPtr(ParamSet* set, int index, int32_t** where) {
  const ParamInfo* info = Entry(set, index);
  if (!info) return kParamBadIndex;
  if (info->type != kParamInteger) return kParamBadType;
  if (!InArray(info, set->integerParams, set->integerParamArraySize, "integerParamArraySize"))
    return kParamBadIndex;
  if (where) *where = &set->integerParams[info->arrayIdx];
  return kParamOk;
}

int GetIntegerParameter(ParamSet* set, int index, int32_t* value) {
  int32_t* where = nullptr;
  int status = GetIntegerParameterPtr(set, index, &where);
  if (status == kParamOk && value) *value = *where;
  return status;
}

int SetIntegerParameter(ParamSet* set, int index, int32_t value) {
  int32_t* where = nullptr;
  int status = GetIntegerParameterPtr(set, index, &where);
  // On kParamOk the pointer has been filled in, so it needs no null test here.
  if (status == kParamOk) *where = value;
  return status;
}

// Four entry types share the double representation but live in different arrays. The switch picks
// the array and checks arrayIdx against that array's own size; the common exit then forms the
// pointer.
int GetRealParameterPtr(ParamSet* set, int index, double** where) {
  const ParamInfo* info = Entry(set, index);
  if (!info) return kParamBadIndex;
  double* array = nullptr;
  bool ok = false;
  switch (info->type) {
    case kParamReal:
      array = set->realParams;
      ok = InArray(info, array, set->realParamArraySize, "realParamArraySize");
      break;
    case kParamVariable:
      array = set->varArray;
      ok = InArray(info, array, set->varArraySize, "varArraySize");
      break;
    case kParamState:
      array = set->stateVarArray;
      ok = InArray(info, array, set->stateVarArraySize, "stateVarArraySize");
      break;
    case kParamDiscreteState:
      array = set->discreteStateVarArray;
      ok = InArray(info, array, set->discreteStateVarArraySize, "discreteStateVarArraySize");
      break;
    default:
      return kParamBadType;
  }
  if (!ok) return kParamBadIndex;
  if (where) *where = &array[info->arrayIdx];
  return kParamOk;
}

int GetRealParameter(ParamSet* set, int index, double* value) {
  double* where = nullptr;
  int status = GetRealParameterPtr(set, index, &where);
  if (status == kParamOk && value) *value = *where;
  return status;
}

int SetRealParameter(ParamSet* set, int index, double value) {
  double* where = nullptr;
  int status = GetRealParameterPtr(set, index, &where);
  if (status == kParamOk) *where = value;
  return status;
}

int GetStringParameterPtr(ParamSet* set, int index, char*** where) {
  const ParamInfo* info = Entry(set, index);
  if (!info) return kParamBadIndex;
  if (info->type != kParamText) return kParamBadType;
  if (!InArray(info, set->stringParams, set->stringParamArraySize, "stringParamArraySize"))
    return kParamBadIndex;
  if (where) *where = &set->stringParams[info->arrayIdx];
  return kParamOk;
}

// On kParamOk the value may still be null, when no text has been stored. The pointer goes stale
// once SetStringParameter or FreeParamSetStrings changes the entry, since the text may be moved or
// freed.
int GetStringParameter(ParamSet* set, int index, char** value) {
  char** where = nullptr;
  int status = GetStringParameterPtr(set, index, &where);
  if (status == kParamOk && value) *value = *where;
  return status;
}

int SetStringParameter(ParamSet* set, int index, const char* text) {
  char** where = nullptr;
  int status = GetStringParameterPtr(set, index, &where);
  if (status != kParamOk) return status;
  if (!text) {
    std::free(*where);
    *where = nullptr;
    return kParamOk;
  }
  size_t size = std::strlen(text) + 1;
  // Storing the text an entry already holds must stop here: realloc could free or move the block
  // that text points to before the copy reads it.
  if (*where == text) return kParamOk;
  auto* stored = static_cast<char*>(std::realloc(*where, size));
  if (!stored) memoryerror("SetStringParameter");
  std::memcpy(stored, text, size);
  *where = stored;
  return kParamOk;
}

int SetParameterFromText(ParamSet* set, int index, const char* text) {
  const ParamInfo* info = Entry(set, index);
  if (!info) return kParamBadIndex;
  switch (info->type) {
    case kParamInteger: {
      double value = 0.0;
      int32_t integer = 0;
      // The range check follows evaluation, so a result of -2.9 is stored as -2, and one of 3e9 is
      // refused with kParamBadValue, leaving the old value in place.
      if (!EvaluateWithGlobalParams(text, &value) || !ToInteger(value, &integer))
        return kParamBadValue;
      return SetIntegerParameter(set, index, integer);
    }
    case kParamReal:
    case kParamVariable:
    case kParamState:
    case kParamDiscreteState: {
      double value = 0.0;
      if (!EvaluateWithGlobalParams(text, &value)) return kParamBadValue;
      return SetRealParameter(set, index, value);
    }
    case kParamText: {
      char* expanded = ExpandWithGlobalParams(text);
      if (!expanded) return kParamBadValue;
      int status = SetStringParameter(set, index, expanded);
      // SetStringParameter has stored its own copy, so the expanded text is released whether or
      // not that call succeeded.
      std::free(expanded);
      return status;
    }
    default:
      return kParamBadType;
  }
}

// Changes the mode alone. The typed setters do not touch the mode, so storing a value and marking
// it are separate steps.
int MarkParameterSet(ParamSet* set, int index) {
  if (!Entry(set, index)) return kParamBadIndex;
  set->paramInfos[index].mode = kParamSetOutside;
  return kParamOk;
}

// Folds the entry types into three kinds whose numbers differ from ParamType: a text is type 2 and
// kind 2, but a real is type 1 and a state type 4, and both give kind 1.
int GetParameterKind(ParamSet* set, int index, int* kind) {
  const ParamInfo* info = Entry(set, index);
  if (!info) return kParamBadIndex;
  int k = -1;
  switch (info->type) {
    case kParamInteger:
      k = 0;
      break;
    case kParamReal:
    case kParamVariable:
    case kParamState:
    case kParamDiscreteState:
      k = 1;
      break;
    case kParamText:
      k = 2;
      break;
    default:
      return kParamBadType;
  }
  if (kind) *kind = k;
  return kParamOk;
}

// A linear search, so among duplicate value references the lowest index wins. When nothing
// matches, category keeps what it held before.
int FindParameterByValueRef(ParamSet* set, int valueReference, int* index, int* category) {
  if (index) *index = -1;
  for (int i = 0; set && set->paramInfos && i < set->paramInfosSize; ++i) {
    if (set->paramInfos[i].valueReference != valueReference) continue;
    if (index) *index = i;
    if (category) *category = set->paramInfos[i].category;
    return kParamOk;
  }
  return kParamBadIndex;
}

// Entries before the failing one keep their new values; nothing is rolled back. A set with no
// entries gives kParamOk.
int ReadParametersFromStrings(const char* const texts[], ParamSet* set, char* message) {
  if (message) message[0] = '\0';
  if (!UsableSet(set)) return kParamBadIndex;
  int status = kParamOk;
  for (int i = 0; i < set->paramInfosSize; ++i) {
    if (set->paramInfos[i].mode != kParamFromTexts) continue;
    const char* text = texts ? texts[i] : nullptr;
    // Assumed until decoding succeeds, so a null text, a failed allocation and a text that does
    // not decode all end as kParamReadError. After decoding, the status is that of
    // SetParameterFromText.
    status = kParamReadError;
    if (text) {
      size_t size = std::strlen(text) + 1;
      auto* buffer = static_cast<char*>(std::malloc(size));
      // The size limit protects the cast to int, which could not represent a longer length.
      if (buffer && size <= 2147483647u && DecodeTextValue(text, buffer, static_cast<int>(size)))
        status = SetParameterFromText(set, i, buffer);
      std::free(buffer);
    }
    if (status != kParamOk) {
      CheckParametersMessage(message, set, i);
      break;
    }
  }
  return status;
}

int ReadParameterFile(const char* path, ParamSet* set, char* message) {
  if (message) message[0] = '\0';
  if (!path) return kParamCannotOpen;
  if (!UsableSet(set)) return kParamBadIndex;
  FILE* file = std::fopen(path, "r");
  if (!file) return kParamCannotOpen;
  char* line = nullptr;
  int capacity = 0;
  int status = kParamOk;
  for (int i = 0; i < set->paramInfosSize; ++i) {
    // The line is read before the mode is looked at, which keeps lines and entries in step: with
    // modes 1, 2, 1 the third entry gets the third line. A file that ends early gives
    // kParamReadError even if the missing line belongs to an entry that would be skipped, and
    // message stays empty.
    if (!GetTextLine(file, &line, &capacity)) {
      status = kParamReadError;
      break;
    }
    if (set->paramInfos[i].mode != kParamFromTexts) continue;
    // The line is passed on as read, without the DecodeTextValue step that
    // ReadParametersFromStrings applies.
    status = SetParameterFromText(set, i, line);
    if (status != kParamOk) {
      CheckParametersMessage(message, set, i);
      break;
    }
  }
  // One buffer serves all lines and is released once, after the loop, on success and failure
  // alike; it may still be null, which free accepts.
  std::free(line);
  std::fclose(file);
  return status;
}

int GetParameterErrorText(int code, char* buffer, int size, const char* /*name*/) {
  if (!buffer || size < 1) return 1;
  const char* file = nullptr;
  // The file name is fetched just for the codes whose text mentions it, and only while a global
  // system exists; otherwise an empty name stands in.
  if (code == kParamCannotOpen || code == kParamReadError || code == kParamBadValue)
    file = GetGlobalSystem() ? GetDataFileName() : nullptr;
  if (!file) file = "";
  size_t n = static_cast<size_t>(size);
  switch (code) {
    case kParamOk:
      std::snprintf(buffer, n, "No error.");
      break;
    case kParamCannotOpen:
      std::snprintf(buffer, n, "Unable to open %s.", file);
      break;
    case kParamReadError:
      std::snprintf(buffer, n, "Error occured while reading %s.", file);
      break;
    case kParamBadIndex:
      std::snprintf(buffer, n, "Invalid parameter index.");
      break;
    case kParamBadType:
      std::snprintf(buffer, n, "Unexpected parameter type.");
      break;
    case kParamBadValue:
      std::snprintf(buffer, n, "Failed to get parameter value from %s.", file);
      break;
    default:
      std::snprintf(buffer, n, "Unknown error");
      break;
  }
  return 1;
}

void FreeParamSetStrings(ParamSet* set) {
  if (!set || !set->stringParams) return;
  for (int i = 0; i < set->stringParamArraySize; ++i) {
    std::free(set->stringParams[i]);
    // Clearing the entry lets a later SetStringParameter allocate afresh through realloc and makes
    // a second call harmless.
    set->stringParams[i] = nullptr;
  }
}
