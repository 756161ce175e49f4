#include "kormessage.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"

namespace {

PrintCallback printCallback = nullptr;

InstanceAlias* aliases = nullptr;
int aliasCount = 0;
int aliasCapacity = 0;

InstanceAlias* FindDirectAlias(const char* name, int instance) {
  for (int i = 0; i < aliasCount; ++i)
    if (aliases[i].instance == instance && std::strcmp(aliases[i].name, name) == 0)
      return &aliases[i];
  return nullptr;
}

// A rewrite of "<name> instance <number>" in a format: the span it replaces and the
// arguments it takes from the list.
struct AliasRewrite {
  size_t start = 0, end = 0;
  bool nameFromArgument = false;
  bool numberFromArgument = false;
  std::string name;
  int number = 0;
};

// White space as a scan of a word skips it (the C locale's set, whatever the host's).
bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decides whether the format can be rewritten safely; the arguments are not touched.
bool PlanAliasRewrite(const char* format, AliasRewrite* plan) {
  static const char kMarker[] = " instance ";
  const char* marker = std::strstr(format, kMarker);
  if (!marker) return false;
  size_t markerAt = static_cast<size_t>(marker - format);
  // The name word starts after the previous blank (or at the start of the format).
  size_t start = markerAt;
  while (start > 0 && format[start - 1] != ' ') --start;
  // A conversion before the name: the argument positions of name and number are unknown.
  if (std::memchr(format, '%', start)) return false;
  // The name is the word as a scan reads it: leading white space is skipped.
  while (start < markerAt && IsScanSpace(format[start])) ++start;
  if (start == markerAt) return false;
  std::string word(format + start, markerAt - start);
  // White space inside the word: the name read stops short of the marker, so the pattern
  // is not in the format and taking the arguments would shift all that follow.
  for (char c : word)
    if (IsScanSpace(c)) return false;
  if (word == "%s") {
    plan->nameFromArgument = true;
  } else if (word.find('%') != std::string::npos) {
    return false;
  } else {
    plan->name = word;
  }
  const char* after = marker + sizeof(kMarker) - 1;
  size_t end;
  if (after[0] == '%') {
    // Only an int conversion can be taken for the number.
    if (after[1] != 'd') return false;
    plan->numberFromArgument = true;
    end = static_cast<size_t>(after + 2 - format);
  } else {
    // A literal number is rewritten where its decimal text stands in the format.
    char* stop = nullptr;
    long number = std::strtol(after, &stop, 10);
    if (stop == after || number < INT32_MIN || number > INT32_MAX) return false;
    std::string digits = std::to_string(number);
    if (static_cast<size_t>(stop - after) != digits.size() ||
        std::memcmp(after, digits.data(), digits.size()) != 0)
      return false;
    plan->number = static_cast<int>(number);
    end = static_cast<size_t>(stop - format);
  }
  plan->start = start;
  plan->end = end;
  return true;
}

// '%' in a shown name must not become a conversion of the rewritten format.
void AppendLiteral(std::string* out, const std::string& text) {
  for (char c : text) {
    out->push_back(c);
    if (c == '%') out->push_back('%');
  }
}

}  // namespace

void SetPrintCallback(PrintCallback callback) { printCallback = callback; }
PrintCallback GetPrintCallback() { return printCallback; }

int KorVfprintf(FILE* stream, const char* format, va_list args) {
  PrintCallback callback = printCallback;
  if (!callback || !format) return 0;
  if (aliasCount == 0 || !std::strstr(format, " instance ")) return callback(stream, format, args);

  AliasRewrite plan;
  std::string copy;
  try {
    if (!PlanAliasRewrite(format, &plan)) return callback(stream, format, args);
    copy.reserve(std::strlen(format) + 64);
    copy.assign(format, plan.start);
  } catch (const std::bad_alloc&) {
    return callback(stream, format, args);
  }
  // From here on the rewrite is done, so the arguments it names are taken.
  if (plan.nameFromArgument) {
    const char* name = va_arg(args, const char*);
    plan.name = name ? name : "";
  }
  if (plan.numberFromArgument) plan.number = va_arg(args, int);
  std::string shownName = plan.name;
  int shownNumber = plan.number;
  if (const InstanceAlias* alias = FindInstanceAlias(plan.name.c_str(), plan.number)) {
    shownName = alias->displayName;
    shownNumber = alias->displayInstance;
  }
  AppendLiteral(&copy, shownName);
  copy += " instance ";
  copy += std::to_string(shownNumber);
  copy += format + plan.end;
  return callback(stream, copy.c_str(), args);
}

int KorVfprintfForward(FILE* stream, const char* format, va_list args) {
  return KorVfprintf(stream, format, args);
}

int KorFprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = KorVfprintf(stream, format, args);
  va_end(args);
  return result;
}

#define KOR_PRINT_ON(stream)                      \
  va_list args;                                   \
  va_start(args, format);                         \
  int result = KorVfprintf(stream, format, args); \
  va_end(args);                                   \
  return result

int KorPrintf(const char* format, ...) { KOR_PRINT_ON(stdout); }
int KorPrintfOut(const char* format, ...) { KOR_PRINT_ON(stdout); }
int KorPrintfErr(const char* format, ...) { KOR_PRINT_ON(stderr); }

#undef KOR_PRINT_ON

InstanceAlias* AppendInstanceAlias(const char* displayName, int displayInstance, const char* name,
                                   int instance) {
  if (aliasCount == 0) KorInstallAtEnd(FreeInstanceAliases, 0);
  if (aliasCount == aliasCapacity) {
    int capacity = aliasCapacity ? 2 * aliasCapacity : 8;
    aliases = static_cast<InstanceAlias*>(KorRealloc(
        aliases, sizeof(InstanceAlias) * static_cast<size_t>(capacity), "AppendInstanceAlias"));
    aliasCapacity = capacity;
  }
  InstanceAlias entry;
  entry.displayName = KorStrdup(displayName ? displayName : "", "AppendInstanceAlias");
  entry.name = KorStrdup(name ? name : "", "AppendInstanceAlias");
  entry.displayInstance = displayInstance;
  entry.instance = instance;
  aliases[aliasCount] = entry;
  return &aliases[aliasCount++];
}

InstanceAlias* AddInstanceAlias(const char* displayName, const int* displayInstance,
                                const char* name, const int* instance) {
  int shownNumber = displayInstance ? *displayInstance : 0;
  int number = instance ? *instance : 0;
  if (InstanceAlias* existing = FindInstanceAlias(name ? name : "", number)) return existing;
  return AppendInstanceAlias(displayName, shownNumber, name, number);
}

InstanceAlias* FindInstanceAlias(const char* name, int instance) {
  if (!name) return nullptr;
  InstanceAlias* found = FindDirectAlias(name, instance);
  if (!found) return nullptr;
  // A chain can lead back to an earlier pair; it cannot be longer than the table.
  for (int step = 0; step < aliasCount; ++step) {
    InstanceAlias* next = FindDirectAlias(found->displayName, found->displayInstance);
    if (!next) break;
    found = next;
  }
  return found;
}

int GetInstanceAlias(const char* name, char** displayName, int instance, int* displayInstance) {
  const InstanceAlias* alias = FindInstanceAlias(name, instance);
  if (!alias) return 0;
  if (displayName) *displayName = KorStrdup(alias->displayName, "GetInstanceAlias");
  if (displayInstance) *displayInstance = alias->displayInstance;
  return 1;
}

void FreeInstanceAliases(int, int) {
  for (int i = 0; i < aliasCount; ++i) {
    std::free(aliases[i].displayName);
    std::free(aliases[i].name);
  }
  std::free(aliases);
  aliases = nullptr;
  aliasCount = aliasCapacity = 0;
}

int GetInstanceAliasCount() { return aliasCount; }
