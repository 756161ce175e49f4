/*
 * Copies, searches and edits NUL-terminated texts, either in place or by building a new heap text.
 * The search functions return byte indexes that the replace functions pass on: ReplaceSubString
 * and ReplaceSubStringNoCase find a position, ReplaceSubStringAt builds the new text, and
 * ReplaceText swaps it in and frees the old one. Ownership differs among functions taking a
 * char**: ResetNewString and the replace functions free the previous text, while CopyString
 * overwrites the pointer without freeing it.
 */
#include "korstring.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"

namespace {

int Length(const char* text) { return static_cast<int>(std::strlen(text)); }

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// Latin-1 letters above 127 can have as plain char. The length stays the same, so indexes found in
// the result fit the original.
std::string Lower(const char* text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The caller's text replaced by a new one, made of the pieces given.
int ReplaceText(char** text, const std::string& value, const char* where) {
  // value already holds its own copy of the pieces, so they may come from the old text that is
  // freed next.
  char* copy = KorStrdup(value.c_str(), where);
  std::free(*text);
  *text = copy;
  return 1;
}

}  // namespace

// *text must be null or a heap text. It is freed before source is copied, so source must not point
// into it.
void ResetNewString(char** text, const char* source) {
  if (!text) return;
  std::free(*text);
  *text = nullptr;
  if (source) *text = KorStrdup(source, "ResetNewString");
}

// Whatever *text held is overwritten, not freed, so it may be uninitialised. A null source gives a
// null text and counts as success; if allocation fails, *text stays as it was and the result is 0.
int CopyString(char** text, const char* source) {
  if (!text) {
    KorFprintf(stderr, "CopyString error : destination string is NULL.\n");
    return 0;
  }
  if (!source) {
    *text = nullptr;
    return 1;
  }
  size_t size = std::strlen(source) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (!copy) {
    KorFprintf(stderr, "CopyString error : unable to allocate memory.\n");
    return 0;
  }
  std::memcpy(copy, source, size);
  *text = copy;
  return 1;
}

int DuplicateString(char** text, const char* source) { return CopyString(text, source); }

// A null *text becomes a copy of source. The block may move, so the caller must use the updated
// pointer, and source must not lie inside the old text.
char* AppendString(char** text, const char* source) {
  if (!text) return nullptr;
  if (!*text) {
    ResetNewString(text, source);
    return *text;
  }
  if (source) {
    size_t have = std::strlen(*text);
    size_t add = std::strlen(source);
    *text = static_cast<char*>(KorRealloc(*text, have + add + 1, "AppendString"));
    // The extra byte brings the NUL along: "ab" plus "cd" needs 5 bytes, of which 3 are copied
    // here.
    std::memcpy(*text + have, source, add + 1);
  }
  return *text;
}

char* CopyStringTo(char* buffer, const char* source) {
  std::strcpy(buffer, source);
  return buffer;
}

// For "hello" with first 3 and last 9, last is clipped to 4 and the result is "lo". A range that
// is reversed or lies beyond the text gives an empty string.
char* CopySubString(char* buffer, const char* source, int first, int last) {
  int length = Length(source);
  if (first < 0) first = 0;
  if (last >= length) last = length - 1;
  int count = last - first + 1;
  if (count < 0) count = 0;
  std::memcpy(buffer, source + first, static_cast<size_t>(count));
  buffer[count] = '\0';
  return buffer;
}

int ToLowerCopy(char* buffer, const char* source) {
  int i = 0;
  for (; source[i]; ++i)
    buffer[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(source[i])));
  buffer[i] = '\0';
  return i;
}

// A negative count means that source ends with a null entry, and the copy then ends with one too:
// {"a", "b", null} gives 3 entries, 2 of them texts. A positive count copies just that many, with
// no null added.
char** DuplicateStringList(char*** target, const char* const* source, int count) {
  if (!target || !source) return nullptr;
  if (count == 0) {
    *target = nullptr;
    return nullptr;
  }
  int entries = count;
  if (count < 0) {
    entries = 0;
    while (source[entries]) ++entries;
    ++entries;  // the final null
  }
  auto* copy = static_cast<char**>(
      KorCalloc(static_cast<size_t>(entries), sizeof(char*), "DuplicateStringList"));
  int toCopy = count < 0 ? entries - 1 : count;
  for (int i = 0; i < toCopy; ++i) copy[i] = KorStrdup(source[i], "DuplicateStringList");
  *target = copy;
  return copy;
}

// Needs the real number of texts: a negative count, as accepted by DuplicateStringList, would free
// the array but not its texts. Null entries are harmless.
void FreeStringList(char** array, int count) {
  if (!array) return;
  for (int i = 0; i < count; ++i) std::free(array[i]);
  std::free(array);
}

// One null gives 1 whichever side it is on, so the result tests equality but is not a consistent
// order for sorting.
int CompareStringsNullSafe(const char* a, const char* b) {
  if (!a && !b) return 0;
  if (!a || !b) return 1;
  return std::strcmp(a, b);
}

int FindSubString(const char* text, const char* pattern) {
  if (!text || !pattern) return -1;
  int length = Length(text);
  int patternLength = Length(pattern);
  if (patternLength > length) return -1;
  // An empty pattern is found at the end of the text, not at 0 as strstr would report.
  // ReplaceSubString therefore appends the replacement in that case.
  if (patternLength == 0) return length;
  const char* found = std::strstr(text, pattern);
  return found ? static_cast<int>(found - text) : -1;
}

int FindLastSubString(const char* text, const char* pattern) {
  if (!text || !pattern) return -1;
  int length = Length(text);
  int patternLength = Length(pattern);
  if (patternLength > length) return -1;
  // Starts at the last place where the pattern still fits: for "abab" and "ab" that is 4 - 2 = 2,
  // an immediate match. An empty pattern matches at the end here as well.
  for (int at = length - patternLength; at >= 0; --at)
    if (std::strncmp(text + at, pattern, static_cast<size_t>(patternLength)) == 0) return at;
  return -1;
}

int FindSubStringNoCase(const char* text, const char* pattern) {
  if (!text || !pattern) return -1;
  return FindSubString(Lower(text).c_str(), Lower(pattern).c_str());
}

// Returns found or not found, with the place in *offset. Without a match *offset is the text
// length; with a null text or pattern it is left untouched.
int FindSubStringPos(const char* text, const char* pattern, int* offset) {
  if (!text || !pattern) return 0;
  int at = FindSubString(text, pattern);
  if (at < 0) {
    if (offset) *offset = Length(text);
    return 0;
  }
  if (offset) *offset = at;
  return 1;
}

int FindStringInList(const char* text, const char* const* array, int count) {
  if (!text || !array) return -1;
  for (int i = 0; i < count; ++i)
    if (array[i] && std::strcmp(array[i], text) == 0) return i;
  return -1;
}

// Compares numbers, not spellings, so "1" and "1.0" agree. Null entries after the first are
// skipped, but a null or non-numeric first entry gives 0. sscanf stops after the number, so
// trailing text is ignored.
int AllSameRealValue(const char* const* array, int count) {
  if (!array || count <= 0 || !array[0]) return 0;
  double first = 0;
  if (std::sscanf(array[0], "%lf", &first) != 1) return 0;
  for (int i = 1; i < count; ++i) {
    if (!array[i]) continue;
    double value = 0;
    if (std::sscanf(array[i], "%lf", &value) != 1 || value != first) return 0;
  }
  return 1;
}

int ReplaceChar(char* text, char from, char to) {
  if (!text) return 0;
  int count = 0;
  for (char* p = text; *p; ++p)
    if (*p == from) {
      *p = to;
      ++count;
    }
  return count;
}

// Removes the whole run of line-end characters, so "a\r\n" and "a\n\n" both become "a".
void StripNewline(char* text) {
  if (!text) return;
  int length = Length(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
    text[--length] = '\0';
}

int CountLeadingBlanks(const char* text) {
  if (!text) return -1;
  int count = 0;
  while (text[count] == ' ') ++count;
  return count;
}

void RemoveLeadingBlanks(char* text) {
  if (!text) return;
  int blanks = CountLeadingBlanks(text);
  // The regions overlap, hence memmove; the added 1 moves the NUL too.
  if (blanks > 0) std::memmove(text, text + blanks, std::strlen(text + blanks) + 1);
}

void RemoveTrailingBlanks(char* text) {
  if (!text) return;
  int length = Length(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
}

void RemoveAllBlanks(char* text) {
  if (!text) return;
  char* out = text;
  // out cannot get ahead of in, so no unread character is overwritten.
  for (const char* in = text; *in; ++in)
    if (*in != ' ') *out++ = *in;
  *out = '\0';
}

void RemoveFirstChars(char* text, int n) {
  if (!text || !*text || n <= 0) return;
  int length = Length(text);
  if (n >= length) {
    text[0] = '\0';
    return;
  }
  std::memmove(text, text + n, static_cast<size_t>(length - n) + 1);
}

// Drops the first word and the blanks around it: "  key  value x" becomes "value x". A text with
// no blank after its first word becomes empty.
void KeepAfterMarker(char* text) {
  if (!text || !*text) return;
  RemoveLeadingBlanks(text);
  int blank = FindSubString(text, " ");
  if (blank < 0) {
    text[0] = '\0';
    return;
  }
  RemoveFirstChars(text, blank + 1);
  RemoveLeadingBlanks(text);
}

int SqueezeBlanks(char* text) {
  if (!text) return 0;
  char* out = text;
  // Compares with the last character kept, so a run of blanks shrinks to one, also at the start or
  // end: "a   b" becomes "a b".
  for (const char* in = text; *in; ++in)
    if (!(*in == ' ' && out > text && out[-1] == ' ')) *out++ = *in;
  *out = '\0';
  return 0;
}

// The result points into text, past any leading white space, so a heap text must be freed through
// its original pointer. Unlike the blank functions above, this one also strips tabs and line ends.
// text must not be null.
char* TrimBlanks(char* text) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  int length = Length(text);
  while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1])))
    text[--length] = '\0';
  return text;
}

void ToLowerInPlace(char* text) {
  if (!text) return;
  for (char* p = text; *p; ++p)
    *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
}

void ReplaceRange(char* buffer, int first, int last, const char* source) {
  if (!buffer || !source) return;
  int length = Length(buffer);
  if (first < 0) first = 0;
  if (first > length) first = length;
  // Saved first, since a longer replacement would overwrite it. Replacing 1..3 of "abcdef" by "XY"
  // saves "ef" and gives "aXYef". With last = first - 1 nothing is removed and source is inserted
  // at first.
  std::string tail =
      (last + 1 < length && last + 1 >= 0) ? std::string(buffer + last + 1) : std::string();
  std::string value(source);  // the source may lie inside the buffer
  std::memcpy(buffer + first, value.c_str(), value.size() + 1);
  if (!tail.empty()) std::memcpy(buffer + first + value.size(), tail.c_str(), tail.size() + 1);
}

// position may equal the length, which appends c; beyond that the result is null.
char* InsertChar(const char* text, char c, int position) {
  if (!text || position < 0 || position > Length(text)) return nullptr;
  std::string value(text);
  value.insert(static_cast<size_t>(position), 1, c);
  return KorStrdup(value.c_str(), "InsertChar");
}

char* ParenthesizeRange(const char* text, int first, int end) {
  if (!text || end < first || first < 0 || end > Length(text)) return nullptr;
  std::string value(text);
  // end is exclusive and is handled first, so that the insertion at first does not shift it.
  // "a+b*c" with 0 and 3 becomes "(a+b)*c".
  value.insert(static_cast<size_t>(end), 1, ')');
  value.insert(static_cast<size_t>(first), 1, '(');
  return KorStrdup(value.c_str(), "ParenthesizeRange");
}

// Only the length of pattern is used; the text at position is not compared with it. For "abcabc",
// "bc", "X" and position 1, skip is 3 and the result is "aXabc". A null replacement deletes the
// range.
int ReplaceSubStringAt(char** text, const char* pattern, const char* replacement, int position) {
  if (!text || !*text || position < 0) return 0;
  int length = Length(*text);
  if (position > length) return 0;
  size_t skip = static_cast<size_t>(position) + (pattern ? std::strlen(pattern) : 0);
  std::string value(*text, static_cast<size_t>(position));
  if (replacement) value += replacement;
  if (skip < static_cast<size_t>(length)) value += *text + skip;
  return ReplaceText(text, value, "ReplaceSubStringAt");
}

// Changes the first occurrence only and returns 0 when there is none.
int ReplaceSubString(char** text, const char* pattern, const char* replacement) {
  if (!text) return 0;
  int at = FindSubString(*text, pattern);
  if (at < 0) return 0;
  return ReplaceSubStringAt(text, pattern, replacement, at);
}

int ReplaceSubStringNoCase(char** text, const char* pattern, const char* replacement) {
  if (!text) return 0;
  int at = FindSubStringNoCase(*text, pattern);
  if (at < 0) return 0;
  return ReplaceSubStringAt(text, pattern, replacement, at);
}

// Adjacent separators give empty fields: "a,,b" split at "," yields "a", "" and "b", and an empty
// text yields one empty field. The array has no null at its end, so the caller needs *count to
// walk and free it. If a copy fails, the fields stored so far are returned.
char** SplitString(const char* text, const char* separators, int* count) {
  if (count) *count = 0;
  if (!text) return nullptr;
  if (!separators) separators = "";
  // strchr also finds the terminating NUL of separators, so that character is excluded explicitly.
  auto isSeparator = [&](char c) { return c != '\0' && std::strchr(separators, c) != nullptr; };
  int fields = 1;
  for (const char* p = text; *p; ++p)
    if (isSeparator(*p)) ++fields;
  auto* array = static_cast<char**>(std::calloc(static_cast<size_t>(fields), sizeof(char*)));
  if (!array) return nullptr;
  int stored = 0;
  const char* p = text;
  std::string field;
  while (stored < fields) {
    field.clear();
    while (*p && !isSeparator(*p)) field.push_back(*p++);
    if (!CopyString(&array[stored], field.c_str())) break;
    ++stored;
    if (!*p) break;
    ++p;  // over one separator; a final separator leaves an empty last field
  }
  if (count) *count = stored;
  return array;
}

// Puts the text in [' and '] and turns a line feed into a break in the quotes: "a\nb" becomes ['a'
// char(10) 'b']. After kMaxLineFeeds replacements, further line feeds are copied unchanged. The
// result is null when text is null or allocation fails.
char* NewlinesToCharLiteral(const char* text) {
  if (!text) return nullptr;
  static const char kLineFeed[] = "' char(10) '";
  constexpr int kMaxLineFeeds = 50;
  std::string value = "['";
  int replaced = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n' && replaced < kMaxLineFeeds) {
      value += kLineFeed;
      ++replaced;
    } else {
      value.push_back(*p);
    }
  }
  value += "']";
  char* copy = static_cast<char*>(std::malloc(value.size() + 1));
  if (copy) std::memcpy(copy, value.c_str(), value.size() + 1);
  return copy;
}
