/*
 * Reads lines, numbers and texts from streams and writes wrapped lines. korfgets joins fixed
 * blocks into a buffer that the caller owns, and korfgetline and GetTextLine build on it; the
 * skipping readers with a fixed buffer share ReadSkippingBlank. TidyLine decides for both kinds
 * which lines are given. The bounded readers and the value-list reader stop the program on bad or
 * missing input, while the plain line readers report the end by null.
 */
#include "valuestreams.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "korexit.h"
#include "kormessage.h"
#include "korstring.h"

namespace {

constexpr int kLineBlock = 512;  // korfgets reads at most 511 characters at a time
constexpr int kRestOfLineBlock = 2048;

// Makes the growing buffer hold at least needed bytes; false (buffer kept) when the
// memory cannot be had.
bool EnsureCapacity(char** buffer, int* capacity, size_t needed) {
  // The sign is tested first because a negative capacity would become a huge number in the cast
  // and pass as enough room.
  if (*buffer && *capacity >= 0 && static_cast<size_t>(*capacity) >= needed) return true;
  // The capacity is kept in an int, so a larger size could not be recorded.
  if (needed > static_cast<size_t>(INT_MAX)) return false;
  // The result goes to a separate pointer: when realloc fails, the old block stays valid and the
  // caller can still free it.
  auto* grown = static_cast<char*>(std::realloc(*buffer, needed));
  if (!grown) return false;
  *buffer = grown;
  *capacity = static_cast<int>(needed);
  return true;
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

void StripLineEnd(char* text) {
  size_t length = std::strlen(text);
  while (length > 0 && IsLineEnd(text[length - 1])) text[--length] = '\0';
}

void DropLeadingBlanks(char* text) {
  size_t blanks = 0;
  while (text[blanks] == ' ') ++blanks;
  // Source and target overlap, which memmove allows and memcpy does not. The added 1 moves the
  // terminator along.
  if (blanks > 0) std::memmove(text, text + blanks, std::strlen(text + blanks) + 1);
}

// A line as the skipping readers give it: true when it is to be given. With flag 0 an
// empty line is an empty text; otherwise the line loses its line end and leading blanks
// and is given when something is left.
bool TidyLine(char* line, int flag) {
  // Only a line that starts with the line feed itself qualifies. One made of a carriage return and
  // a line feed is stripped to nothing below and skipped, whatever the flag.
  if (flag == 0 && line[0] == '\n') {
    line[0] = '\0';
    return true;
  }
  StripLineEnd(line);
  DropLeadingBlanks(line);
  return line[0] != '\0';
}

void DropRestOfLine(FILE* stream) {
  char rest[kRestOfLineBlock];
  if (!std::fgets(rest, sizeof rest, stream)) return;
}

// Printing a null pointer with %s is undefined, so a missing name is shown as empty text.
const char* ShownFileName(const char* fileName) { return fileName ? fileName : ""; }

char* ReadSkippingBlank(char* buffer, int size, FILE* stream, int flag, int* lines) {
  if (lines) *lines = 0;
  // With a size of 1 there is room for the terminator only, so no call could make progress and the
  // loop would not end.
  if (!buffer || size < 2) return nullptr;
  for (;;) {
    buffer[0] = '\0';
    if (!std::fgets(buffer, size, stream)) {
      buffer[0] = '\0';
      return nullptr;
    }
    if (lines) ++*lines;
    if (TidyLine(buffer, flag)) return buffer;
  }
}

}  // namespace

char* korfgets(FILE* stream, char** buffer, int* capacity) {
  char block[kLineBlock];
  size_t held = 0;  // length of what this call has read
  while (std::fgets(block, sizeof block, stream)) {
    size_t length = std::strlen(block);
    // One byte more than the text read so far, for the terminator.
    if (!EnsureCapacity(buffer, capacity, held + length + 1)) {
      KorFprintf(stderr, "Memory error in korfgets\n");
      *capacity = 0;
      return nullptr;
    }
    // Copies the terminator too, so the buffer is a complete text after every block and the next
    // block overwrites it.
    std::memcpy(*buffer + held, block, length + 1);
    held += length;
    if (length > 0 && block[length - 1] == '\n') return *buffer;
  }
  // A last line without a line feed ends the loop through the end of the stream but is still
  // given.
  return held > 0 ? *buffer : nullptr;
}

char* korfgetline(FILE* stream, char** buffer, int* capacity, int flag) {
  for (;;) {
    char* line = korfgets(stream, buffer, capacity);
    if (!line) return nullptr;
    if (TidyLine(line, flag)) return line;
  }
}

char* fgetsskipblank(char* buffer, int size, FILE* stream, int flag) {
  return ReadSkippingBlank(buffer, size, stream, flag, nullptr);
}

char* fgetsnoblank(char* buffer, int size, FILE* stream) {
  return ReadSkippingBlank(buffer, size, stream, 1, nullptr);
}

char* fgetsnoblankcount(char* buffer, int size, int* count, FILE* stream) {
  int lines = 0;
  char* line = ReadSkippingBlank(buffer, size, stream, 1, &lines);
  if (count) *count = lines;
  return line;
}

char* fgetsline(char* buffer, int size, FILE* stream) {
  // A size of 1 could neither read nor hold the blank of an empty line.
  if (!buffer || size < 2) return nullptr;
  if (!std::fgets(buffer, size, stream)) return nullptr;
  StripLineEnd(buffer);
  // Fits because sizes below 2 were turned away above.
  if (!buffer[0]) std::strcpy(buffer, " ");
  return buffer;
}

void skipcomments(FILE* stream) {
  for (;;) {
    int c = std::fgetc(stream);
    if (c != '#') {
      // The end of the stream is no character and cannot be put back.
      if (c != EOF) std::ungetc(c, stream);
      return;
    }
    char rest[kRestOfLineBlock];
    for (;;) {
      if (!std::fgets(rest, sizeof rest, stream)) return;
      size_t length = std::strlen(rest);
      // A piece without a line feed means the comment goes on, so reading continues until its real
      // end.
      if (length > 0 && rest[length - 1] == '\n') break;
    }
  }
}

int getintvalues(FILE* stream, int n, int* values) {
  int read = 0;
  while (read < n && std::fscanf(stream, "%d", &values[read]) == 1) ++read;
  return read;
}

int ReadRealsAndInts(FILE* stream, double* reals, int n, int* integers, int m,
                     const char* message) {
  bool ok = true;
  // The first failure clears ok, which ends this loop and keeps the next from starting; numbers
  // read before it stay in the arrays.
  for (int i = 0; ok && i < n; ++i) ok = std::fscanf(stream, "%le", &reals[i]) == 1;
  for (int i = 0; ok && i < m; ++i) ok = std::fscanf(stream, "%d", &integers[i]) == 1;
  if (ok) return 1;
  if (message) KorFatalError(message);
  return 0;
}

int readboundedint(FILE* stream, int minimum, int maximum, const char* fileName) {
  int value = 0;
  if (std::fscanf(stream, "%d", &value) != 1 || value < minimum || value > maximum) {
    KorFprintf(stderr, "Invalid data in file %s.\n", ShownFileName(fileName));
    KorExit(1);
  }
  DropRestOfLine(stream);
  return value;
}

double readboundedreal(FILE* stream, double minimum, double maximum, const char* fileName) {
  double value = 0.0;
  // Written so that a value that is not a number is refused as well.
  if (std::fscanf(stream, "%le", &value) != 1 || !(value >= minimum && value <= maximum)) {
    KorFprintf(stderr, "Invalid data in file %s.\n", ShownFileName(fileName));
    KorExit(1);
  }
  DropRestOfLine(stream);
  return value;
}

long long StreamItemRoom(FILE* stream) {
  struct stat status;
  if (!stream || fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return LLONG_MAX;
  long position = std::ftell(stream);
  if (position < 0) return LLONG_MAX;
  long long left = static_cast<long long>(status.st_size) - position;
  // Each item takes one character and a separator, except the last, which needs none: 5 remaining
  // bytes such as "1 2 3" give (5 + 1) / 2 = 3. A position at or past the end gives 0.
  return left > 0 ? (left + 1) / 2 : 0;
}

int GetStringValues(FILE* stream, char** texts, int n, const char* message) {
  for (int i = 0; i < n; ++i) {
    char* buffer = nullptr;
    int capacity = 0;
    if (!korfgetline(stream, &buffer, &capacity, 1)) {
      // The buffer may exist even though no line was given, because skipped lines were read into
      // it.
      std::free(buffer);
      KorFatalError(message);
      return i;
    }
    // The old text is freed only once its replacement has been read, so a failed read leaves the
    // entry as it was.
    std::free(texts[i]);
    texts[i] = buffer;
  }
  return n;
}

int GetTextLine(FILE* stream, char** buffer, int* capacity) {
  char* line = korfgets(stream, buffer, capacity);
  if (!line) return 0;
  const char* value = DecodeValueText(TrimBlanks(line));
  size_t length = std::strlen(value);
  if (*capacity > 0 && length > static_cast<size_t>(*capacity - 1))
    length = static_cast<size_t>(*capacity - 1);
  // The value normally lies further along in this same buffer, so the ranges can overlap.
  std::memmove(*buffer, value, length);
  (*buffer)[length] = '\0';
  return 1;
}

int DecodeTextValue(const char* text, char* buffer, int size) {
  if (!buffer || !text || size < 1) return 0;
  const char* value = DecodeValueText(text);
  size_t length = std::strlen(value);
  if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
  // memmove also allows a text that already lies inside the buffer.
  std::memmove(buffer, value, length);
  buffer[length] = '\0';
  return 1;
}

void WriteLineAndReset(char** line, int* capacity, FILE* stream, const char* reset) {
  std::fprintf(stream, "%s\n", *line ? *line : "");
  // Without a reset text the line keeps its content, so the next append continues after what was
  // just written.
  if (!reset) return;
  if (!EnsureCapacity(line, capacity, std::strlen(reset) + 1)) memoryerror("WriteLineAndReset");
  std::strcpy(*line, reset);
}

void AppendWrapped(char** line, int* capacity, const char* text, FILE* stream, const char* reset,
                   int width) {
  size_t held = *line ? std::strlen(*line) : 0;
  size_t added = text ? std::strlen(text) : 0;
  if (!EnsureCapacity(line, capacity, held + added + 1)) memoryerror("AppendWrapped");
  // Memory that was just allocated has no defined content, and with an empty text nothing below
  // would terminate it.
  if (held == 0) (*line)[0] = '\0';
  if (added) std::memcpy(*line + held, text, added + 1);
  // The check comes after appending, and the line goes out whole, so it can exceed the width by
  // the length of the last text. A negative width turns the writing off.
  if (width >= 0 && held + added > static_cast<size_t>(width))
    WriteLineAndReset(line, capacity, stream, reset);
}
