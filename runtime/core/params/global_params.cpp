/*
 * Holds the named numeric and text parameters of a system in parallel arrays inside its
 * GlobalParams record, one set of arrays for numbers and one for texts. KorReadGPFile reads the
 * parameter files and passes their entries to DeclareGlobalParam, which stores only the value
 * text. Values may then be set by name from outside, and EvaluateGlobalParams turns texts into
 * values, leaving those set from outside alone when keepSet is 1. Entries are evaluated in
 * declaration order because a text sees only earlier ones. The status kept beside each value
 * records how far it has come and decides what the lookups give out.
 */
#include "global_params.h"

#include <strings.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "expression.h"
#include "filenames.h"
#include "gpfile.h"
#include "getsendnum.h"
#include "gprecord.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korstring.h"
#include "korsystem.h"

namespace {

constexpr int kListGrowth = 10;
// Expansion passes before references count as a cycle; each pass replaces one reference.
constexpr int kMaxExpansionPasses = 1000;
// In a file read by ReadGlobalParamFile this prefix makes the value text come from the record's
// title instead of its value.
constexpr const char* kHiddenPrefix = "zz__HIDDEN_";

GlobalParams* ParamsOf(GlobalSystem* system) { return system ? system->gps : nullptr; }
GlobalParams* Current() { return ParamsOf(GetGlobalSystem()); }

// The expression language resolves names through these three, on the current system.
void ShowParamsToExpressions() {
  // The three callbacks go through Current(), not through a system argument. A system handed to
  // EvaluateGlobalParam must therefore be the current one for its expressions to see its own
  // parameters.
  SetExpressionGlobalParams(
      [](int* n) -> const char* const* { return GetNumericGlobalParamNames(n); },
      [](int* n) -> const double* { return GetNumericGlobalParamValues(n); },
      IsNumericGlobalParamSet);
}

void Message(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Cuts the text to KOR_GP_MESSAGE_SIZE - 1 characters plus the terminator, so a buffer has to be
// at least that constant in size. A null buffer means the caller wants no message.
void Message(char* buffer, const char* format, ...) {
  if (!buffer) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, KOR_GP_MESSAGE_SIZE, format, args);
  va_end(args);
}

void ClearMessage(char* buffer) {
  if (buffer) buffer[0] = '\0';
}

// Linear search for the first exact, case-sensitive match. Null arrays, null names and null
// entries simply do not match, and the result is then -1.
int FindName(const char* const* names, int count, const char* name) {
  for (int i = 0; names && name && i < count; ++i)
    if (names[i] && std::strcmp(names[i], name) == 0) return i;
  return -1;
}

// Grows the parallel arrays of one list by kListGrowth entries; false (nothing lost) when
// memory is short.
template <class... Arrays>
bool GrowList(int32_t* capacity, Arrays**... arrays) {
  // Capacity is written back only after the last array has grown. If the third realloc fails, the
  // first two arrays are already longer, but the old capacity still holds for the whole list and
  // the next attempt asks for the same size again.
  size_t grown = static_cast<size_t>(*capacity) + kListGrowth;
  bool ok = true;
  auto growOne = [&](auto** array) {
    if (!ok) return;
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(*array)>>;
    auto* bigger = static_cast<T*>(std::realloc(*array, grown * sizeof(T)));
    if (bigger)
      *array = bigger;
    else
      ok = false;
  };
  (growOne(arrays), ...);
  if (ok) *capacity = static_cast<int32_t>(grown);
  return ok;
}

char* PlainCopy(const char* text) {
  size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

// Replaces one reference a pass; nullopt when the passes run out (a cycle).
std::optional<std::string> ExpandReferences(const char* text, const char* const* names,
                                            const char* const* values, int count) {
  std::string r(text);
  // Each pass looks again from the first name, so references brought in by a replaced value are
  // expanded too. With a = 1 and b = ${a}2, the text x${B} becomes x${a}2 and then x12.
  for (int pass = 0; r.find("${") != std::string::npos; ++pass) {
    if (pass == kMaxExpansionPasses) return std::nullopt;
    bool replaced = false;
    for (int j = 0; j < count && !replaced; ++j) {
      if (!names[j] || !values[j]) continue;
      std::string reference = std::string("${") + names[j] + "}";
      // A value that contains its own reference would grow with each pass, so it is not inserted.
      if (std::strstr(values[j], reference.c_str())) continue;
      int at = FindSubStringNoCase(r.c_str(), reference.c_str());
      if (at < 0) continue;
      r.replace(static_cast<size_t>(at), reference.size(), values[j]);
      replaced = true;
    }
    // What is left refers to no usable parameter and stays as written; without this exit it would
    // run to the pass limit and look like a cycle.
    if (!replaced) break;
  }
  return r;
}

// Expands references first, then compares the whole result with the names, ignoring case. Depth 1
// stops a second jump: with a = b and b = c, the text a gives b, not c.
std::optional<std::string> ExpandValue(const char* text, const char* const* names,
                                       const char* const* values, int count, int depth) {
  if (!names || !values || count <= 0) return std::string(text);
  std::optional<std::string> r = ExpandReferences(text, names, values, count);
  if (!r) return std::nullopt;
  for (int i = 0; i < count; ++i) {
    if (!names[i] || strcasecmp(r->c_str(), names[i]) != 0) continue;
    // A value that is exactly another parameter's name stands for its value, once.
    if (depth == 0 && values[i]) return ExpandValue(values[i], names, values, count, 1);
    break;
  }
  return r;
}

char* NewText(const std::optional<std::string>& text) {
  return text ? KorStrdup(text->c_str(), "ExpandGlobalTextValue") : nullptr;
}

int DeclareInList(GlobalParams* gp, const char* name, const char* valueText, bool numeric,
                  char* message) {
  int32_t* count = numeric ? &gp->numCount : &gp->textCount;
  int32_t* capacity = numeric ? &gp->numCapacity : &gp->textCapacity;
  bool grown =
      *count < *capacity ||
      (numeric
           ? GrowList(capacity, &gp->numStatus, &gp->numNames, &gp->numTexts, &gp->numValues)
           : GrowList(capacity, &gp->textStatus, &gp->textNames, &gp->textTexts, &gp->textValues));
  char* nameCopy = grown ? PlainCopy(name) : nullptr;
  char* textCopy = nameCopy ? PlainCopy(valueText) : nullptr;
  // Also reached when growing or copying the name failed, as each step runs only after the one
  // before; free accepts the null name. The count has not moved, so the list is unchanged for
  // readers.
  if (!textCopy) {
    std::free(nameCopy);
    Message(message, "Memory error in reading global parameter file\n");
    return 0;
  }
  int i = (*count)++;
  if (numeric) {
    gp->numStatus[i] = kGPDeclared;
    gp->numNames[i] = nameCopy;
    gp->numTexts[i] = textCopy;
    gp->numValues[i] = 0.0;
  } else {
    gp->textStatus[i] = kGPDeclared;
    gp->textNames[i] = nameCopy;
    gp->textTexts[i] = textCopy;
    // Null until evaluated or set; ExpandReferences and GetTextGlobalParamByName check for it.
    gp->textValues[i] = nullptr;
  }
  return 1;
}

std::string Part(const char* text) { return text ? text : ""; }

// Index of name in the numeric or the text list; with declare 1 an unknown name that the
// other list does not hold is declared with the empty value text. -1 when there is none.
int FindOrDeclare(GlobalSystem* system, const char* name, bool numeric, int declare) {
  GlobalParams* gp = ParamsOf(system);
  if (!gp || !name) return -1;
  auto find = [&](bool inNumeric) {
    return inNumeric ? FindName(gp->numNames, gp->numCount, name)
                     : FindName(gp->textNames, gp->textCount, name);
  };
  int i = find(numeric);
  // A name held by the other list returns i, still -1 here, which keeps a name from being both a
  // number and a text.
  if (i >= 0 || declare != 1 || find(!numeric) >= 0) return i;
  char message[KOR_GP_MESSAGE_SIZE];
  if (!DeclareGlobalParam(system, name, "", numeric ? kGPReal : kGPText, message)) {
    if (message[0]) KorFprintf(stderr, "\n%s\n", message);
    return -1;
  }
  return find(numeric);
}

// A slave executable reads its master's global parameters without the run suffix.
bool RunsAsSlave() { return IsSlaveProcess() != 0; }

}  // namespace

int DeclareGlobalParam(GlobalSystem* system, const char* name, const char* valueText, int type,
                       char* message) {
  ClearMessage(message);
  GlobalParams* gp = ParamsOf(system);
  if (!gp || !name) return 0;
  ShowParamsToExpressions();
  // Names that begin with "zz__HIDDEN_" are declared as given: the runtime keeps no
  // cipher and no key for them.
  if (!valueText) valueText = "";
  if (type != kGPReal && type != kGPInteger && type != kGPText) return 1;
  // The first declaration wins. KorReadGPFile reads a pending master file before the circuit's, so
  // for a shared name the master's text is the one kept.
  if (IsNameInList(gp->numNames, gp->numCount, name) ||
      IsNameInList(gp->textNames, gp->textCount, name))
    return 1;
  // Real and integer parameters share the numeric list as doubles; which of the two was declared
  // is not stored.
  return DeclareInList(gp, name, valueText, type != kGPText, message);
}

int IsNameInList(const char* const* names, int count, const char* name) {
  return FindName(names, count, name) >= 0 ? 1 : 0;
}

int EvaluateGlobalParam(GlobalSystem* system, int index, int type, int keepSet, char* message) {
  ClearMessage(message);
  if (type < kGPReal || type > kGPText) {
    Message(message, "Undefined global parameter type.\n");
    return 1;
  }
  GlobalParams* gp = ParamsOf(system);
  if (!gp) return 0;
  ShowParamsToExpressions();
  if (type != kGPText) {
    if (index < 0 || index >= gp->numCount) {
      Message(message, "Global parameter index out of range.\n");
      return 0;
    }
    // Leaves before the status changes, so a value from SetRealGlobalParam keeps its mark and
    // number.
    if (keepSet == 1 && gp->numStatus[index] == kGPSetFromOutside) return 1;
    // While this status stands, IsNumericGlobalParamSet gives 0 for the index, so a text that uses
    // its own name does not find an old value marked as set. A failed evaluation leaves the entry
    // in this state.
    gp->numStatus[index] = kGPBeingEvaluated;
    const char* text = gp->numTexts[index];
    int expression = expinit(text, 0, nullptr);
    double value = 0.0;
    int ok = 0;
    if (expression >= 0) {
      ok = expeval(&expression, nullptr, &value);
      expfree(&expression);
    }
    if (!ok) {
      Message(message, "Unable to evaluate expression '%s'\n", text);
      return 0;
    }
    gp->numValues[index] = value;
    gp->numStatus[index] = kGPEvaluated;
    return 1;
  }
  if (index < 0 || index >= gp->textCount) {
    Message(message, "Global parameter index out of range.\n");
    return 0;
  }
  if (keepSet == 1 && gp->textStatus[index] == kGPSetFromOutside) return 1;
  // Only the text parameters declared before this one are visible.
  std::optional<std::string> expanded =
      ExpandValue(gp->textTexts[index], gp->textNames, gp->textValues, index, 0);
  if (!expanded) {
    gp->textStatus[index] = kGPBeingEvaluated;
    Message(message, "Unable to evaluate expression '%s'\n", gp->textTexts[index]);
    return 0;
  }
  char* value = KorStrdup(expanded->c_str(), "EvaluateGlobalParam");
  // Ends the life of the pointer that GetTextGlobalParamByName gave out for this entry.
  std::free(gp->textValues[index]);
  gp->textValues[index] = value;
  gp->textStatus[index] = kGPEvaluated;
  return 1;
}

int EvaluateGlobalParams(GlobalSystem* system, int keepSet, char* message) {
  ClearMessage(message);
  GlobalParams* gp = ParamsOf(system);
  if (!gp) return 0;
  int all = 1;
  std::string failures;
  char last[KOR_GP_MESSAGE_SIZE] = "";
  auto evaluate = [&](int index, int type) {
    if (EvaluateGlobalParam(system, index, type, keepSet, last)) return;
    all = 0;
    // A later success must not wipe the message of a failure.
    failures += last;
  };
  // Index order is declaration order, and an expression may use numbers evaluated before it. Texts
  // expand only from other texts, so they need nothing from this loop.
  for (int i = 0; i < gp->numCount; ++i) evaluate(i, kGPReal);
  for (int i = 0; i < gp->textCount; ++i) evaluate(i, kGPText);
  // Passed through %s so that a percent sign inside a quoted expression is not taken as a format.
  Message(message, "%s", failures.empty() ? last : failures.c_str());
  return all;
}

char* ExpandGlobalTextValue(const char* text, const char* const* names, const char* const* values,
                            int count, int depth) {
  if (!text) return nullptr;
  return NewText(ExpandValue(text, names, values, count, depth));
}

// Replaces ${name} references only; a text that is itself a parameter name is not exchanged for
// its value as in ExpandGlobalTextValue.
char* ExpandGlobalParamReferences(const char* text, const char* const* names,
                                  const char* const* values, int count) {
  if (!text) return nullptr;
  if (!names || !values || count <= 0) return KorStrdup(text, "ExpandGlobalParamReferences");
  return NewText(ExpandReferences(text, names, values, count));
}

// The array belongs to the record and may move when a later declaration grows the list, so fetch
// it again afterwards.
const double* GetNumericGlobalParamValues(int* count) {
  GlobalParams* gp = Current();
  if (count) *count = gp ? gp->numCount : 0;
  return gp ? gp->numValues : nullptr;
}

const char* const* GetNumericGlobalParamNames(int* count) {
  GlobalParams* gp = Current();
  if (count) *count = gp ? gp->numCount : 0;
  return gp ? gp->numNames : nullptr;
}

int GetNumericGlobalParamCount() {
  GlobalParams* gp = Current();
  return gp ? gp->numCount : 0;
}

int IsNumericGlobalParamSet(int index) {
  GlobalParams* gp = Current();
  if (!gp || index < 0 || index >= gp->numCount) return 0;
  int status = gp->numStatus[index];
  // An entry that is only declared, or whose evaluation is running or failed, counts as not set.
  return status == kGPEvaluated || status == kGPSetFromOutside ? 1 : 0;
}

const char* const* GetTextGlobalParamValues(int* count) {
  GlobalParams* gp = Current();
  if (count) *count = gp ? gp->textCount : 0;
  return gp ? gp->textValues : nullptr;
}

const char* const* GetTextGlobalParamNames(int* count) {
  GlobalParams* gp = Current();
  if (count) *count = gp ? gp->textCount : 0;
  return gp ? gp->textNames : nullptr;
}

int GetRealGlobalParamByName(const char* name, double* value) {
  GlobalParams* gp = Current();
  int i = gp ? FindName(gp->numNames, gp->numCount, name) : -1;
  if (i < 0 || gp->numStatus[i] == kGPDeclared) return 0;
  if (value) *value = gp->numValues[i];
  return 1;
}

int GetTextGlobalParamByName(const char* name, const char** text) {
  GlobalParams* gp = Current();
  int i = gp ? FindName(gp->textNames, gp->textCount, name) : -1;
  if (i < 0 || gp->textStatus[i] == kGPDeclared || !gp->textValues[i]) return 0;
  if (text) *text = gp->textValues[i];
  return 1;
}

void SetGlobalParamsRead(int flag) {
  // KorReadGPFile does nothing while this is 1; another value lets it read again.
  if (GlobalParams* gp = Current()) gp->readDone = flag;
}

int EvaluateWithGlobalParams(const char* text, double* value) {
  if (!text || !value) return 0;
  ShowParamsToExpressions();
  int expression = expinitnames(text, 0, nullptr, 0);
  if (expression < 0) {
    KorFprintf(stderr, "\nUnable to interpret the value for expression '%s'.\n", text);
    return 0;
  }
  int ok = expeval(&expression, nullptr, value);
  expfree(&expression);
  return ok;
}

char* ExpandWithGlobalParams(const char* text) {
  if (!text) return nullptr;
  GlobalParams* gp = Current();
  if (!gp) return KorStrdup(text, "ExpandWithGlobalParams");
  std::optional<std::string> expanded =
      ExpandValue(text, gp->textNames, gp->textValues, gp->textCount, 0);
  if (!expanded) KorFprintf(stderr, "Unable to evaluate expression '%s'\n", text);
  return NewText(expanded);
}

int SetRealGlobalParam(const char* name, double value, int declare) {
  GlobalSystem* system = GetGlobalSystem();
  int i = FindOrDeclare(system, name, true, declare);
  if (i < 0) return 0;
  system->gps->numValues[i] = value;
  // This mark is what makes an evaluation with keepSet 1 pass over the entry.
  system->gps->numStatus[i] = kGPSetFromOutside;
  return 1;
}

int SetIntegerGlobalParam(const char* name, int value, int declare) {
  return SetRealGlobalParam(name, static_cast<double>(value), declare);
}

int SetTextGlobalParam(const char* name, const char* text, int declare) {
  GlobalSystem* system = GetGlobalSystem();
  // A null text is refused before the lookup, so it cannot leave a newly declared empty entry
  // behind.
  int i = text ? FindOrDeclare(system, name, false, declare) : -1;
  if (i < 0) return 0;
  GlobalParams* gp = system->gps;
  // Copied before the old value is freed, since text may be that very value.
  char* copy = KorStrdup(text, "SetTextGlobalParam");
  std::free(gp->textValues[i]);
  gp->textValues[i] = copy;
  gp->textStatus[i] = kGPSetFromOutside;
  return 1;
}

GlobalParams* DeclareMasterGPsToBeRead(const char* path, const char* suffix) {
  GlobalParams* gp = KorRequireSystem("DeclareMasterGPsToBeRead")->gps;
  char* pathCopy = KorStrdup(path, "DeclareMasterGPsToBeRead : gps->master_path");
  std::free(gp->master_path);
  gp->master_path = pathCopy;
  // Suffix 1 is stored as .1. A null or empty suffix leaves an earlier extension in force.
  if (suffix && *suffix) {
    std::string extension = std::string(".") + suffix;
    char* copy = KorStrdup(extension.c_str(), "DeclareMasterGPsToBeRead : gps->master_extension");
    std::free(gp->master_extension);
    gp->master_extension = copy;
  }
  gp->masterPending = 1;
  return gp;
}

int KorReadGPFile(GlobalSystem* system) {
  system = KorCheckSystem(system ? system : GetGlobalSystem(), "KorReadGPFile");
  GlobalParams* gp = system->gps;
  if (gp->readDone == 1) return 1;
  // Registered before reading, so that declarations from a read that fails midway are cleared at
  // the end of the run too.
  KorInstallAtEndOn(system, ResetGlobalParams, 0);
  char message[KOR_GP_MESSAGE_SIZE] = "";
  int result = 1;
  if (gp->masterPending == 1) result = ReadGlobalParamFile(system, gp, 1, message);
  // The circuit's file is read only after the master's succeeded. The master read has set
  // readDone, but that flag is tested only on entry.
  if (result == 1) result = ReadGlobalParamFile(system, gp, 0, message);
  if (result != 1) KorFprintf(stderr, "Error in function KorReadGPFile\n%s\n", message);
  return result;
}

int ReadGlobalParamFile(GlobalSystem* system, GlobalParams* record, int master, char* message) {
  system = KorCheckSystem(system ? system : GetGlobalSystem(), "ReadGlobalParamFile");
  if (!record) record = system->gps;
  char local[KOR_GP_MESSAGE_SIZE] = "";
  if (!message) message = local;
  ClearMessage(message);

  std::string name = Part(GetCircuitName());
  std::string directory = Part(GetCircuitDirectory());
  char* suffixCopy = GetGlobalParamFileSuffix();
  std::string suffix = Part(suffixCopy);
  std::free(suffixCopy);
  // For a master path C:\m\model_ with extension .1, the directory becomes C:/m and the name
  // model_, cut to model further down; GPBuildFileName then forms C:/m/model_.korgp.1. A path
  // without a slash means the current directory. The name must arrive with its underscore, as the
  // last character is dropped unchecked.
  if (master == 1) {
    std::string path = Part(record->master_path);
    for (char& c : path)
      if (c == '\\') c = '/';
    size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    directory = slash == std::string::npos ? "." : path.substr(0, slash);
    suffix = Part(record->master_extension);
  } else if (RunsAsSlave()) {
    suffix.clear();
  }
  // Run-file base names end in an underscore, which the file reader adds back.
  if (!name.empty()) name.pop_back();

  GlobalParamList* list = GPNewParamList();
  if (!list) memoryerror("ReadGlobalParamFile");
  int result = 1;
  if (GPReadParams(name.c_str(), directory.c_str(), suffix.c_str(), list) != 0) {
    KorFprintf(
        stderr,
        "####### ReadGlobalParamFile: Failed to read global parameters for '%s' / '%s' ('%s')\n",
        directory.c_str(), name.c_str(), suffix.c_str());
    result = -1;
    GPFreeAllParams(list);
  } else {
    int count = 0;
    GPGetParamCount(list, &count);
    for (int i = 0; i < count; ++i) {
      GlobalParamRecord* param = nullptr;
      GPGetParam(list, i, &param);
      char *utf8Name = nullptr, *utf8Value = nullptr, *paramName = nullptr, *valueText = nullptr;
      int type = 0;
      GPGetName(param, &utf8Name);
      GPGetType(param, &type);
      bool hidden =
          utf8Name && std::strncmp(utf8Name, kHiddenPrefix, std::strlen(kHiddenPrefix)) == 0;
      if (hidden)
        GPGetTitle(param, &utf8Value);
      else
        GPGetValue(param, &utf8Value);
      // Texts inside the runtime are Latin-1, names included, so that a name set by a
      // master (recoded from UTF-8) finds its parameter.
      GPCopyUtf8ToLatin1(&paramName, utf8Name);
      GPCopyUtf8ToLatin1(&valueText, utf8Value ? utf8Value : "");
      if (paramName) DeclareGlobalParam(system, paramName, valueText, type, message);
      if (message[0]) KorFprintf(stderr, "\n%s\n", message);
      GPFreeString(&utf8Name);
      GPFreeString(&utf8Value);
      GPFreeString(&paramName);
      GPFreeString(&valueText);
      GPFreeParam(&param);
    }
  }
  GPFreeParamList(&list);
  // Set after a failed read too, so the file is tried once per run.
  record->readDone = 1;
  return result;
}

void ResetGlobalParams(int, int) { ClearKORGlobalParams(Current()); }

void ResetGlobalParamsNow() { ResetGlobalParams(0, 0); }
