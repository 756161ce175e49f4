// Message ring, direct reports, message list and assertions.
#include "nuv_messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nuv_current_instance.h"
#include "nuv_fp_traps.h"
#include "text_buffer.h"
#include "unit_environment.h"

using nuv::CopyText;
using nuv::OrEmpty;
using nuv::TextBuffer;

namespace {

constexpr const char kErrorFlushHeader[] =
    "Error: The solution failed! Please have a look at the warning or assertion messages which "
    "have possibly been printed above! These warnings might be the reason for the error!\n \n";

// Wraps the same pendingText on each call and continues after the text already in it, so reports
// gather there until NUV_PrintPendingText writes them out and empties it.
TextBuffer Pending(NUV_MessageData* md) {
  return TextBuffer(md->pendingText, sizeof md->pendingText, NUV_PENDING_TEXT_USED);
}

void PrintLine(const char* text) {
  std::fputs(OrEmpty(text), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Stores a message in the ring of the given record, else of the current instance. Without either
// there is no ring, and the text goes to the standard output at once, without its type and name.
void Push(NUV_MessageData* md, int32_t type, const char* name, const char* text) {
  if (!md) md = NUV_CurrentMessages();
  if (!md) {
    PrintLine(text);
    return;
  }
  // After a clear newestIndex is -1, so the first message lands in slot 0. Past the last slot the
  // index wraps to 0 and the oldest entry is overwritten, while messageCount stays at
  // NUV_RING_SIZE.
  md->newestIndex = md->newestIndex + 1 >= NUV_RING_SIZE ? 0 : md->newestIndex + 1;
  if (md->messageCount < NUV_RING_SIZE) ++md->messageCount;
  NUV_MessageEntry& entry = md->ring[md->newestIndex];
  entry.type = type;
  CopyText(entry.name, sizeof entry.name, name);
  CopyText(entry.text, sizeof entry.text, text, NUV_MESSAGE_TEXT_MAX);
}

// Sends one message to the first sink present: logger, list, or pending text.
void Send(NUV_MessageData* md, int32_t type, const char* name, const char* text) {
  if (md->logger) {
    md->logger(nullptr, type, name, text, md);
  } else if (md->messageList) {
    NUV_AddToMessageList(md->messageList, type, name, text);
  } else {
    TextBuffer pending = Pending(md);
    // The extra character is the line break. A text that does not fit is dropped whole instead of
    // being cut.
    if (pending.Fits(std::strlen(OrEmpty(text)) + 1)) {
      pending.Append(text);
      pending.Append("\n");
    }
  }
}

// The runtime's own failed checks when no message record is at hand: the error goes to the
// current instance and the running model call ends through the assert exception.
void ReportOrphanError(const char* text) {
  if (NUV_MessageData* md = NUV_CurrentMessages()) {
    NUV_PushError(text, md);
  } else {
    PrintLine(text);
  }
  // Raised on both ways, so a failed check ends the call even when its text could only be printed.
  NUV_RaiseException(NUV_EXCEPTION_ASSERT);
}

}  // namespace

NUV_CurrentInstance nuvcurrent::g_outsideExports{};

void NUV_SetCurrentInstance(NUV_MessageData* md, NUV_WorkMemory* temporaries) {
  if (NUV_CurrentInstance* current = NUV_CurrentInstanceRecord()) {
    current->messages = md;
    current->temporaries = temporaries;
  }
}

// Detaches the record only while it is still the current one. If another instance has been set
// since, its pointers must survive the release of this one.
void NUV_ReleaseCurrentInstance(const NUV_MessageData* md) {
  NUV_CurrentInstance* current = NUV_CurrentInstanceRecord();
  if (current && current->messages == md) {
    current->messages = nullptr;
    current->temporaries = nullptr;
  }
}

NUV_MessageData* NUV_CurrentMessages() {
  const NUV_CurrentInstance* current = NUV_CurrentInstanceRecord();
  return current ? current->messages : nullptr;
}

NUV_WorkMemory* NUV_CurrentWorkMemory() {
  const NUV_CurrentInstance* current = NUV_CurrentInstanceRecord();
  return current ? current->temporaries : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Ring

void NUV_PushWarning(const char* text, NUV_MessageData* md) {
  Push(md, NUV_MSG_WARNING, "Warning", text);
}

void NUV_PushError(const char* text, NUV_MessageData* md) {
  Push(md, NUV_MSG_ERROR, "Error", text);
}

void NUV_ClearMessages(NUV_MessageData* md) {
  if (!md) return;
  md->messageCount = 0;
  md->newestIndex = -1;
}

// Sends the ring from the oldest to the newest entry and empties it. The type of the newest entry
// decides the form: after an error all entries are joined into one error message, since the
// warnings before it may explain it; otherwise they are sent one by one with their own types.
void NUV_FlushMessages(NUV_MessageData* md) {
  if (!md) return;
  if (md->messageCount > 0 && md->newestIndex >= 0) {
    // With newestIndex 1 and three messages this gives 1 - 3 + 1 = -1, which wraps to the last
    // slot; the loop then visits that slot, 0 and 1.
    int oldest = md->newestIndex - md->messageCount + 1;
    if (oldest < 0) oldest += NUV_RING_SIZE;
    const bool errorFlush = md->ring[md->newestIndex].type == NUV_MSG_ERROR;
    TextBuffer combined(md->texts.combined, sizeof md->texts.combined, NUV_COMBINED_TEXT_LIMIT - 1);
    combined.Clear();
    if (errorFlush) combined.Append(kErrorFlushHeader);
    bool combinedFull = false;
    const char* previousText = nullptr;
    for (int k = 0; k < md->messageCount; ++k) {
      NUV_MessageEntry& entry = md->ring[(oldest + k) % NUV_RING_SIZE];
      if (errorFlush) entry.type = NUV_MSG_ERROR;
      // Only neighbours are compared, and by text alone: A, A, B, A is sent as A, B, A. The text
      // is remembered for skipped entries too, so a run of any length shrinks to its first entry.
      const bool repeated = previousText && std::strcmp(previousText, entry.text) == 0;
      previousText = entry.text;
      if (repeated) continue;
      if (entry.type == NUV_MSG_ERROR && std::strcmp(entry.name, "Warning") == 0) {
        CopyText(entry.name, sizeof entry.name, "Error");
      }
      if (!errorFlush) {
        Send(md, entry.type, entry.name, entry.text);
        continue;
      }
      // Counts the ": " after the name (2) and the closing "\n \n" (3), so that an entry goes in
      // complete or not at all.
      const size_t needed = std::strlen(entry.name) + 2 + std::strlen(entry.text) + 3;
      if (combinedFull || !combined.Fits(needed)) {
        // Once one entry does not fit, the later ones are left out even if they are shorter. The
        // combined text is thus an unbroken run from the oldest message on.
        combinedFull = true;
        continue;
      }
      combined.Append(entry.name);
      combined.Append(": ");
      combined.Append(entry.text);
      combined.Append("\n \n");
    }
    if (errorFlush) Send(md, NUV_MSG_ERROR, "Error", combined.c_str());
  }
  md->messageCount = 0;
  md->newestIndex = -1;
}

// Everything arrives as a warning, errors included, so moved messages do not by themselves turn
// the next flush of the target into an error flush. With a null target they go to the current
// instance, as Push resolves it.
void NUV_MoveMessages(NUV_MessageData* from, NUV_MessageData* to) {
  if (!from) return;
  for (int k = 0; k < from->messageCount && k < NUV_RING_SIZE; ++k) {
    NUV_PushWarning(from->ring[k].text, to);
  }
  NUV_ClearMessages(from);
}

// ---------------------------------------------------------------------------------------------
// Direct reports

void NUV_PrintPendingText(NUV_MessageData* md) {
  if (!md || md->pendingText[0] == '\0') return;
  std::fputs("\n", stdout);
  std::fputs(md->pendingText, stdout);
  std::fflush(stdout);
  // Ending the string at its first character empties the buffer, so the next report starts afresh
  // and the same text is not printed twice.
  md->pendingText[0] = '\0';
}

// Goes past the ring straight to the first sink present: logger, list, or standard output. On the
// last way the text is added to the pending text and all of that is printed, so infos gathered
// earlier come out ahead of the error. If the text does not fit, nothing is printed and the
// pending text stays as it was.
void NUV_ReportError(const char* text, NUV_MessageData* md) {
  if (!md) return PrintLine(text);
  if (md->logger) return md->logger(nullptr, NUV_MSG_ERROR, "ERROR", OrEmpty(text), md);
  if (md->messageList) return NUV_AddToMessageList(md->messageList, NUV_MSG_ERROR, "ERROR", text);
  TextBuffer pending = Pending(md);
  if (pending.length() + std::strlen(OrEmpty(text)) >= NUV_PENDING_TEXT_USED) return;
  pending.Append(text);
  NUV_PrintPendingText(md);
}

void NUV_ReportWarning(const char* source, const char* text, NUV_MessageData* md) {
  if (!md) {
    std::printf("%s: ", OrEmpty(source));
    std::printf("%s\n", OrEmpty(text));
    return;
  }
  if (md->logger) return md->logger(nullptr, NUV_MSG_WARNING, OrEmpty(source), OrEmpty(text), md);
  if (md->messageList) return NUV_AddToMessageList(md->messageList, NUV_MSG_ERROR, "Warning", text);
  TextBuffer pending = Pending(md);
  if (!pending.Fits(std::strlen(OrEmpty(source)) + 3 + std::strlen(OrEmpty(text)) + 4)) return;
  pending.Append(source);
  pending.Append(" :\n");
  pending.Append(text);
  NUV_PrintPendingText(md);
}

// Unlike errors and warnings, an info on the pending way is just gathered and waits for a later
// print. Logger and list receive the text in the name field, with an empty message text.
void NUV_ReportInfo(const char* text, NUV_MessageData* md) {
  if (!md) return PrintLine(text);
  if (md->logger) {
    // The logger hears infos in output pass 1 alone; in other passes they are dropped and do not
    // fall through to the list or the pending text.
    if (md->outputPass == 1) md->logger(nullptr, NUV_MSG_INFO, OrEmpty(text), "", md);
    return;
  }
  if (md->messageList) {
    if (std::strlen(OrEmpty(text)) < 9998)
      NUV_AddToMessageList(md->messageList, NUV_MSG_INFO, text, "");
    return;
  }
  TextBuffer pending = Pending(md);
  if (pending.Fits(std::strlen(OrEmpty(text)) + 1)) {
    pending.Append(text);
    pending.Append("\n");
  }
}

// Records a request to stop; the call itself returns normally, and the flag is read through
// NUV_ExitIfTerminated. The flag is set in each output pass, although logger and list get the text
// in pass 1 alone. Without any record there is nowhere to keep the flag, so the text is just
// printed.
int32_t NUV_RequestTerminate(const char* text, NUV_MessageData* md) {
  if (!md) md = NUV_CurrentMessages();
  if (!md) {
    std::printf("\nTerminating: %s", OrEmpty(text));
    std::fflush(stdout);
    return 0;
  }
  if (md->logger) {
    if (md->outputPass == 1)
      md->logger(nullptr, NUV_MSG_TERMINATE, "Terminating:", OrEmpty(text), md);
  } else if (md->messageList) {
    if (md->outputPass == 1)
      NUV_AddToMessageList(md->messageList, NUV_MSG_INFO, "Terminating:", text);
  } else {
    TextBuffer pending = Pending(md);
    pending.Append("\nTerminating:\n");
    // When the text does not fit behind what is pending, the pending text is given up: the buffer
    // is started again with its full size, and the reason for terminating is cut to that if need
    // be.
    if (!pending.Append(text)) {
      TextBuffer replaced(md->pendingText, sizeof md->pendingText, sizeof md->pendingText - 1);
      replaced.Clear();
      replaced.Append("\nTerminating: ");
      replaced.AppendCut(text);
    }
  }
  md->terminateRequested = 1;
  return 0;
}

int32_t NUV_ExitIfTerminated(const NUV_MessageData* md) {
  return md && md->terminateRequested == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Message list

void NUV_CreateMessageList(NUV_MessageList** list, int32_t capacity, NUV_AllocFn allocate) {
  if (!list) return;
  // A caller's allocator must return zeroed memory as calloc does, because the capacity, the used
  // count and the used flag of the entries are not set to 0 here.
  if (!allocate) allocate = std::calloc;
  if (capacity < 0) capacity = 0;
  auto* l = static_cast<NUV_MessageList*>(allocate(1, sizeof(NUV_MessageList)));
  *list = l;
  if (!l) return;
  // The one extra pointer keeps the request above zero bytes for capacity 0, so an empty list
  // still has an entries array.
  l->entries = static_cast<NUV_MessageEntry**>(
      allocate(static_cast<size_t>(capacity) + 1, sizeof(NUV_MessageEntry*)));
  if (!l->entries) return;
  for (int32_t i = 0; i < capacity; ++i) {
    l->entries[i] = static_cast<NUV_MessageEntry*>(allocate(1, sizeof(NUV_MessageEntry)));
    if (!l->entries[i]) break;
    // The capacity grows with each entry obtained. If memory runs out midway, the list stays
    // usable with the entries it has, and searching, clearing and releasing touch no null entry.
    l->capacity = i + 1;
  }
}

int32_t NUV_FindFreeListEntry(const NUV_MessageList* list) {
  if (!list || !list->entries) return -1;
  for (int32_t i = 0; i < list->capacity; ++i) {
    if (list->entries[i]->used == 0) return i;
  }
  return -1;
}

// A full list, a null list or one without entries drops the message silently, since the search
// returns -1 for all three.
void NUV_AddToMessageList(NUV_MessageList* list, int32_t type, const char* name, const char* text) {
  const int32_t i = NUV_FindFreeListEntry(list);
  if (i < 0) return;
  NUV_MessageEntry* e = list->entries[i];
  e->type = type;
  CopyText(e->name, sizeof e->name, name);
  CopyText(e->text, sizeof e->text, text, NUV_MESSAGE_TEXT_MAX);
  e->used = 1;
  ++list->used;
}

// Marks the entries as free but keeps their memory and old texts; the next message overwrites
// them.
void NUV_ClearMessageList(NUV_MessageList* list) {
  if (!list || !list->entries) return;
  for (int32_t i = 0; i < list->capacity; ++i) list->entries[i]->used = 0;
  list->used = 0;
}

void NUV_FreeMessageList(NUV_MessageList** list, NUV_ReleaseFn release) {
  if (!list || !*list) return;
  if (!release) release = std::free;
  NUV_MessageList* l = *list;
  if (l->entries) {
    for (int32_t i = 0; i < l->capacity; ++i) release(l->entries[i]);
    release(l->entries);
  }
  release(l);
  *list = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Assertions

const char* NUV_GetCalcMode(const NUV_MessageData* md) { return md ? md->calcModeName : nullptr; }
const char* NUV_GetDefaultMode(const NUV_MessageData* md) {
  return md ? md->defaultModeName : nullptr;
}

namespace {

// The text of a failed enforced assert, in `text` (NUV_MESSAGE_TEXT_MAX characters and the
// terminator).
void BuildErrorAssertText(char* text, const char* conditionText, const char* message, double time,
                          const char* path) {
  const size_t lengths = std::strlen(OrEmpty(conditionText)) + std::strlen(OrEmpty(message));
  if (lengths < 10022) {
    nuv::FormatInto(text, NUV_MESSAGE_TEXT_MAX + 1,
                    "Time: %g s: In %s assert failed: %s assert(%s)", time, OrEmpty(path),
                    OrEmpty(message), OrEmpty(conditionText));
    return;
  }
  TextBuffer cut(text, NUV_MESSAGE_TEXT_MAX + 1, NUV_MESSAGE_TEXT_MAX);
  cut.Clear();
  cut.Append("Assert failed: ");
  // The prefix has 15 characters, so at most 9997 - 15 = 9982 of the message are taken, and the
  // dots bring the text to 10000 at most. The condition, time and path are left out of this short
  // form.
  cut.AppendCut(message, 9997 - cut.length());
  cut.Append("...");
}

// An assert called without a message record: its text goes to the current instance, or to the
// standard output without one. Built on the stack: the runtime's own checks take this way only
// when they fail (an exhausted pool, say).
[[gnu::noinline]] void ReportOrphanAssert(const char* conditionText, const char* message,
                                          double time, const char* path) {
  // Being in a function that is not inlined, this large buffer takes no room in the stack frame of
  // NUV_Assert on calls that do not get here.
  char text[NUV_MESSAGE_TEXT_MAX + 1];
  BuildErrorAssertText(text, conditionText, message, time, path);
  ReportOrphanError(text);
}

// The text of NUV_AssertTerminate in `text` (NUV_MESSAGE_TEXT_MAX characters and the
// terminator).
void BuildTerminateText(char* text, const char* given) {
  // The prefix is given up when it would not fit: a text of NUV_MESSAGE_TEXT_MAX - 7 characters is
  // copied bare, one character less still gets "Error: " in front.
  if (std::strlen("Error: ") + std::strlen(OrEmpty(given)) >= NUV_MESSAGE_TEXT_MAX) {
    CopyText(text, NUV_MESSAGE_TEXT_MAX + 1, given);
  } else {
    nuv::FormatInto(text, NUV_MESSAGE_TEXT_MAX + 1, "Error: %s", OrEmpty(given));
  }
}

// NUV_AssertTerminate without any message record prints its text.
[[gnu::noinline]] void PrintOrphanTerminate(const char* given) {
  char text[NUV_MESSAGE_TEXT_MAX + 1];
  BuildTerminateText(text, given);
  PrintLine(text);
}

// Notes the state of one warning assert and returns 1 if it differs from the last reported state.
// Nothing is sent here; NUV_ReportAssertWarnings does that later from the texts stored in the
// slot.
int32_t WarningAssert(int32_t condition, const char* conditionText, const char* message,
                      NUV_MessageData* md, int32_t index, double time, const char* path) {
  NUV_AssertWarnings& w = md->warnings;
  if (index < 0 || static_cast<uint64_t>(index) >= w.count || !w.current || !w.previous) return 0;
  const uint8_t state = condition ? 1 : 0;
  // Stored before the comparison, so a change that is undone before the report cancels itself.
  // With previous 1, a failure sets current to 0; if the condition then holds again, current is
  // back at 1 and the report skips the slot.
  w.current[index] = state;
  if (state == w.previous[index]) return 0;

  TextBuffer cond(w.conditionTexts[index], NUV_ASSERT_TEXT_SIZE, NUV_ASSERT_TEXT_SIZE - 1);
  cond.Clear();
  cond.AppendCut(conditionText, 9997);
  if (std::strlen(OrEmpty(conditionText)) > 9997) cond.Append("...");

  char* stored = w.messageTexts[index];
  // The doubled percent sign leaves a literal %s in the stored text. Whether the assert "failed"
  // or "no longer fails" is filled in at report time from the state valid then.
  nuv::FormatInto(stored, 9981, "Time: %g s: In %s assert warning %%s: %s", time, OrEmpty(path),
                  OrEmpty(message));
  if (std::strlen(OrEmpty(message)) > 9980) std::strcat(stored, "...");
  w.changed = 1;
  return 1;
}

}  // namespace

// Enforced asserts return 0 here, and a result of 1 means that a warning assert changed its state.
// Warning asserts are followed up even when the condition holds, because the return from failing
// to holding is reported too.
int32_t NUV_Assert(int32_t condition, const char* conditionText, const char* message,
                   NUV_MessageData* md, int32_t isWarning, int32_t index, double time,
                   const char* path) {
  if (md && !md->assertActive && !md->assertTrace) return 0;
  if (condition && !isWarning) return 0;
  if (isWarning) {
    if (!md) md = NUV_CurrentMessages();
    return md ? WarningAssert(condition, conditionText, message, md, index, time, path) : 0;
  }
  if (!md) {
    ReportOrphanAssert(conditionText, message, time, path);
    return 0;
  }
  char* text = md->texts.assertText;
  BuildErrorAssertText(text, conditionText, message, time, path);
  // An active assert is pushed as an error if reporting or tracing is on. With tracing alone the
  // failure is pushed as a warning and no exception is raised, so the calculation goes on.
  if (md->assertReport || md->assertTrace) {
    if (md->assertActive) {
      NUV_PushError(text, md);
    } else {
      NUV_PushWarning(text, md);
    }
  }
  if (md->assertActive) {
    NUV_RaiseException(NUV_EXCEPTION_ASSERT);
    md->warnings.raised = 1;
  }
  return 0;
}

// The missing condition text and path become empty strings, so for the message "x" the text reads
// "Time: 0 s: In  assert failed: x assert()". The index -1 goes unused because this is not a
// warning assert.
int32_t NUV_AssertMessage(int32_t condition, const char* message, NUV_MessageData* md) {
  return NUV_Assert(condition, nullptr, message, md, 0, -1, 0.0, nullptr);
}

// A failure leaves a warning in the ring, sets the terminate flag and raises the assert exception,
// in this order, so text and flag are in place when the exception is raised. Without any record
// the text is printed and no exception is raised.
int32_t NUV_AssertTerminate(int32_t condition, const char* text, NUV_MessageData* md) {
  if (condition) return 1;
  if (!md) md = NUV_CurrentMessages();
  if (!md) {
    PrintOrphanTerminate(text);
    return 1;
  }
  BuildTerminateText(md->texts.terminateText, text);
  NUV_PushWarning(md->texts.terminateText, md);
  md->terminateRequested = 1;
  NUV_RaiseException(NUV_EXCEPTION_ASSERT);
  return 1;
}

void NUV_AllocAssertWarnings(NUV_AssertWarnings* w, int32_t n, NUV_AllocFn allocate) {
  if (!w) return;
  std::memset(w, 0, sizeof *w);
  // With no warning asserts the cleared record is enough: count is 0 and the state arrays are
  // null, so WarningAssert turns every index away.
  if (n <= 0) return;
  if (!allocate) allocate = std::calloc;
  const size_t count = static_cast<size_t>(n);
  w->statesA = static_cast<uint8_t*>(allocate(count, 1));
  w->statesB = static_cast<uint8_t*>(allocate(count, 1));
  w->messageTexts = static_cast<char**>(allocate(count, sizeof(char*)));
  w->conditionTexts = static_cast<char**>(allocate(count, sizeof(char*)));
  bool ok = w->statesA && w->statesB && w->messageTexts && w->conditionTexts;
  for (size_t i = 0; ok && i < count; ++i) {
    w->messageTexts[i] = static_cast<char*>(allocate(NUV_ASSERT_TEXT_SIZE, 1));
    w->conditionTexts[i] = static_cast<char*>(allocate(NUV_ASSERT_TEXT_SIZE, 1));
    ok = w->messageTexts[i] && w->conditionTexts[i];
  }
  w->count = count;
  if (!ok) {
    // Keep what was allocated for the release, but let no assert use the memory.
    NUV_FreeAssertWarnings(w, nullptr);
    return;
  }
  NUV_ResetAssertWarnings(w);
}

// All states start as 1, meaning the condition holds. The first failure therefore counts as a
// change and is reported, while an assert that holds from the start stays silent.
void NUV_ResetAssertWarnings(NUV_AssertWarnings* w) {
  if (!w || !w->statesA || !w->statesB) return;
  std::memset(w->statesA, 1, w->count);
  std::memset(w->statesB, 1, w->count);
  for (uint64_t i = 0; i < w->count; ++i) {
    w->messageTexts[i][0] = '\0';
    w->conditionTexts[i][0] = '\0';
  }
  w->previous = w->statesA;
  w->current = w->statesB;
  w->changed = 0;
  w->raised = 0;
}

int32_t NUV_ReportAssertWarnings(NUV_MessageData* md) {
  if (!md || !md->warnings.changed) return 0;
  NUV_AssertWarnings& w = md->warnings;
  char* report = md->texts.warningReport;
  char* second = md->texts.warningCondition;
  int32_t reported = 0;
  for (uint64_t i = 0; i < w.count; ++i) {
    if (w.current[i] == w.previous[i]) continue;
    // The state word goes into the stored placeholder; the rest is taken literally.
    const char* stored = w.messageTexts[i];
    // The text is split around the placeholder and joined by hand instead of serving as a format,
    // so percent signs in the message do no harm. "assert warning %s: x" becomes "assert warning
    // failed: x"; the + 2 below skips the %s itself.
    const char* hole = std::strstr(stored, "assert warning %s");
    TextBuffer text(report, sizeof md->texts.warningReport, sizeof md->texts.warningReport - 1);
    text.Clear();
    if (hole) {
      hole += std::strlen("assert warning ");
      text.AppendCut(stored, static_cast<size_t>(hole - stored));
      text.Append(w.current[i] ? "no longer fails" : "failed");
      text.AppendCut(hole + 2);
    } else {
      text.AppendCut(stored);
    }
    nuv::FormatInto(second, sizeof md->texts.warningCondition, "assert(%s, Warning)",
                    w.conditionTexts[i]);
    if (md->logger) {
      md->logger(nullptr, NUV_MSG_WARNING, report, second, md);
    } else if (md->messageList) {
      NUV_AddToMessageList(md->messageList, NUV_MSG_ERROR, "Warning", second);
    } else {
      TextBuffer pending = Pending(md);
      if (pending.Fits(text.length() + 3 + std::strlen(second) + 4)) {
        pending.Append(report);
        pending.Append(" :\n");
        pending.Append(second);
        NUV_PrintPendingText(md);
      }
    }
    // Makes both arrays equal in this slot before they trade places below. Otherwise the old state
    // would become the current one, and an assert not evaluated again would show up as changed in
    // the next report.
    w.previous[i] = w.current[i];
    reported = 1;
  }
  uint8_t* swap = w.previous;
  w.previous = w.current;
  w.current = swap;
  w.changed = 0;
  return reported;
}

// Releases the arrays but not the record itself, which is zeroed so that a second call finds no
// slots and only null pointers. The release function must accept null, as free does.
void NUV_FreeAssertWarnings(NUV_AssertWarnings* w, NUV_ReleaseFn release) {
  if (!w) return;
  if (!release) release = std::free;
  for (uint64_t i = 0; i < w->count; ++i) {
    if (w->messageTexts) release(w->messageTexts[i]);
    if (w->conditionTexts) release(w->conditionTexts[i]);
  }
  release(w->messageTexts);
  release(w->conditionTexts);
  // The states are released through statesA and statesB, since previous and current merely point
  // to them and swap roles with each report.
  release(w->statesA);
  release(w->statesB);
  std::memset(w, 0, sizeof *w);
}
