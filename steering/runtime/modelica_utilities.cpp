// Utility functions that external functions of a model call: string allocation from the
// current instance's temporaries pool, messages and errors to its message record.
#include <cstdio>
#include <cstdint>

#include "nuv_fp_traps.h"
#include "nuv_messages.h"
#include "nuv_work_memory.h"
#include "text_buffer.h"

namespace {

char* AllocateString(size_t length) {
  if (length >= static_cast<size_t>(INT32_MAX)) return nullptr;
  const int32_t bytes = static_cast<int32_t>(length) + 1;
  char* s = static_cast<char*>(NUV_TryAllocMemory(NUV_CurrentWorkMemory(), NUV_POOL_CHAR, bytes));
  if (s) s[length] = '\0';
  return s;
}

// "prefix" followed by at most maxChars characters of the formatted text, in `into`
// (NUV_MESSAGE_TEXT_MAX characters and the terminator).
void BuildText(char* into, const char* prefix, size_t maxChars, const char* format, va_list args) {
  char formatted[NUV_MESSAGE_TEXT_MAX + 1];
  std::vsnprintf(formatted, sizeof formatted, format ? format : "", args);
  nuv::TextBuffer text(into, NUV_MESSAGE_TEXT_MAX + 1, NUV_MESSAGE_TEXT_MAX);
  text.Clear();
  text.Append(prefix);
  text.AppendCut(formatted, maxChars);
}

// Without a current instance a report is built on the stack and printed.
[[gnu::noinline]] void PrintOrphan(const char* prefix, size_t maxChars, const char* format,
                                   va_list args) {
  char text[NUV_MESSAGE_TEXT_MAX + 1];
  BuildText(text, prefix, maxChars, format, args);
  NUV_ReportError(text, nullptr);
}

// A report's text, built in the text of the current instance md: instances on other threads
// build theirs in their own.
void BuildReport(NUV_MessageData* md, const char* prefix, size_t maxChars, const char* format,
                 va_list args) {
  if (md) {
    BuildText(md->texts.utilityText, prefix, maxChars, format, args);
  } else {
    PrintOrphan(prefix, maxChars, format, args);
  }
}

void RaiseModelError(NUV_MessageData* md) {
  if (md) {
    NUV_ReportError(md->texts.utilityText, md);
    md->modelicaErrorRaised = 1;
  }
  NUV_RaiseException(NUV_EXCEPTION_MODELICA_ERROR);
}

}  // namespace

extern "C" {

char* ModelicaAllocateString(size_t length) {
  char* s = AllocateString(length);
  if (!s) ModelicaFormatError("ModelicaAllocateString failed\n");
  return s;
}

char* ModelicaAllocateStringWithErrorReturn(size_t length) { return AllocateString(length); }

void ModelicaVFormatError(const char* format, va_list args) {
  NUV_MessageData* md = NUV_CurrentMessages();
  BuildReport(md, "Error: ", 9992, format, args);
  RaiseModelError(md);
}

void ModelicaFormatError(const char* format, ...) {
  NUV_MessageData* md = NUV_CurrentMessages();
  va_list args;
  va_start(args, format);
  BuildReport(md, "Error: ", 9992, format, args);
  va_end(args);  // before the raise, which does not come back here
  RaiseModelError(md);
}

void ModelicaError(const char* text) { ModelicaFormatError("%s", text ? text : ""); }

void ModelicaVFormatMessage(const char* format, va_list args) {
  NUV_MessageData* md = NUV_CurrentMessages();
  BuildReport(md, "Info: ", 9993, format, args);
  if (md) NUV_ReportInfo(md->texts.utilityText, md);
}

void ModelicaFormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ModelicaVFormatMessage(format, args);
  va_end(args);
}

void ModelicaMessage(const char* text) { ModelicaFormatMessage("%s", text ? text : ""); }

void NUV_UtilityNoOp(void) {}

}  // extern "C"
