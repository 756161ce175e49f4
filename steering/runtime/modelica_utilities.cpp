// Utility functions that external functions of a model call: string allocation from the
// current instance's temporaries pool, messages and errors to its message record.
#include <cstdio>
#include <cstdint>

#include "nuv_fp_traps.h"
#include "nuv_messages.h"
#include "nuv_work_memory.h"
#include "text_buffer.h"

namespace {

char g_utilityText[NUV_MESSAGE_TEXT_MAX + 1];

char* AllocateString(size_t length) {
  if (length >= static_cast<size_t>(INT32_MAX)) return nullptr;
  const int32_t bytes = static_cast<int32_t>(length) + 1;
  char* s = static_cast<char*>(NUV_TryAllocMemory(NUV_CurrentWorkMemory(), NUV_POOL_CHAR, bytes));
  if (s) s[length] = '\0';
  return s;
}

// "prefix" followed by at most maxChars characters of the formatted text.
void BuildText(const char* prefix, size_t maxChars, const char* format, va_list args) {
  char formatted[NUV_MESSAGE_TEXT_MAX + 1];
  std::vsnprintf(formatted, sizeof formatted, format ? format : "", args);
  nuv::TextBuffer text(g_utilityText, sizeof g_utilityText, NUV_MESSAGE_TEXT_MAX);
  text.Clear();
  text.Append(prefix);
  text.AppendCut(formatted, maxChars);
}

void RaiseModelError() {
  NUV_MessageData* md = NUV_CurrentMessages();
  NUV_ReportError(g_utilityText, md);
  if (md) md->modelicaErrorRaised = 1;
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
  BuildText("Error: ", 9992, format, args);
  RaiseModelError();
}

void ModelicaFormatError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  BuildText("Error: ", 9992, format, args);
  va_end(args);  // before the raise, which does not come back here
  RaiseModelError();
}

void ModelicaError(const char* text) { ModelicaFormatError("%s", text ? text : ""); }

void ModelicaVFormatMessage(const char* format, va_list args) {
  BuildText("Info: ", 9993, format, args);
  NUV_ReportInfo(g_utilityText, NUV_CurrentMessages());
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
