// Line and number readers of text streams (parameter lists, settings, fluid data and
// table files) and a line-wrapping writer. Streams are opened by the caller in text
// mode; texts are Latin-1.
//
// Whole-line buffers: a text pointer and its capacity in bytes, both owned by the
// caller and passed by address; a caller starts with a null buffer and capacity 0 and
// frees the buffer when done. The readers grow it as needed and keep it between calls.
//
// The value-list readers that evaluate expressions with the global parameters are in
// the runtime_params library (params/getvalues.h).
#pragma once

#include <cstdio>
#include <cstdlib>

// --- Line readers ---------------------------------------------------------------------
// One whole line, line feed included, in the growing buffer. Null at the end of the
// stream when nothing was read, or after a failed growth ("Memory error in korfgets\n",
// capacity set to 0).
char* korfgets(FILE* stream, char** buffer, int* capacity);
// The next line through korfgets without its trailing carriage returns and line feeds
// and its leading blanks; lines left empty are skipped. With flag 0 an empty line (one
// that begins with a line feed) is given as an empty text. Null at the end.
char* korfgetline(FILE* stream, char** buffer, int* capacity, int flag);
// The whole-line buffer of a reader that keeps one for the process: it goes back to the heap
// with the library, when the unit is unloaded or the process ends.
struct KeptLineBuffer {
  char* text = nullptr;
  int capacity = 0;
  KeptLineBuffer() = default;
  KeptLineBuffer(const KeptLineBuffer&) = delete;
  KeptLineBuffer& operator=(const KeptLineBuffer&) = delete;
  ~KeptLineBuffer() {
    std::free(text);
    text = nullptr;
    capacity = 0;
  }
};
// Fixed-buffer readers: lines of at most size - 1 characters (a longer line comes in
// pieces). With flag 0 an empty line is given as an empty text; otherwise each line
// loses its trailing line end and leading blanks and is given when something is left.
// Null at the end of the stream or for a size below 2.
char* fgetsskipblank(char* buffer, int size, FILE* stream, int flag);
char* fgetsnoblank(char* buffer, int size, FILE* stream);
// The same as fgetsnoblank; count receives the number of lines read by this call,
// skipped blank lines included.
char* fgetsnoblankcount(char* buffer, int size, int* count, FILE* stream);
// One line without its trailing line end; an empty line becomes a single blank. Null at
// the end of the stream or for a size below 2.
char* fgetsline(char* buffer, int size, FILE* stream);
// Drops every following line that begins with '#'; the first other character stays
// unread.
void skipcomments(FILE* stream);

// --- Number readers -------------------------------------------------------------------
// Up to n integers ("%d"); stops at the first that cannot be read. Gives the number read.
int getintvalues(FILE* stream, int n, int* values);
// n reals ("%le"), then m integers ("%d"), separated by any white space. 1 when all were
// read; otherwise KorFatalError(message) when a message is given, else 0.
int ReadRealsAndInts(FILE* stream, double* reals, int n, int* integers, int m, const char* message);
// One number within [minimum, maximum]; anything else prints "Invalid data in file %s.\n"
// and stops the run with exit code 1. The rest of the line is dropped.
int readboundedint(FILE* stream, int minimum, int maximum, const char* fileName);
double readboundedreal(FILE* stream, double minimum, double maximum, const char* fileName);

// --- Counts read from a stream ----------------------------------------------------------
// How many items of at least one character each, one character apart (numbers, or lines
// that are not empty), the rest of a regular file could hold; LLONG_MAX for a stream that
// is no regular file. A reader asks before a count it read drives an allocation.
long long StreamItemRoom(FILE* stream);

// --- Values one per line ----------------------------------------------------------------
// The decoding step every value of the value-list readers passes through: the text to
// use in place of the text read. Values are stored as written (no cipher), so this is
// the text itself.
inline const char* DecodeValueText(const char* text) { return text; }
// n texts, each the next line with content in a new buffer (the entry's previous text is
// freed). At the end of the stream KorFatalError(message). Gives n.
int GetStringValues(FILE* stream, char** texts, int n, const char* message);
// One whole line, trimmed of leading and trailing white space and decoded, at the start
// of the growing buffer. 0 at the end of the stream, else 1.
int GetTextLine(FILE* stream, char** buffer, int* capacity);
// The decoded text copied into buffer, cut to size - 1 characters. 0 when the buffer or
// the text is missing or size is below 1, else 1.
int DecodeTextValue(const char* text, char* buffer, int size);

// --- Line writer ------------------------------------------------------------------------
// The line buffer is a growing buffer as above. Writes the line and a line feed; when a
// reset text is given, the line becomes a copy of it.
void WriteLineAndReset(char** line, int* capacity, FILE* stream, const char* reset);
// Appends text to the line; when the line is then longer than width, writes it with
// WriteLineAndReset.
void AppendWrapped(char** line, int* capacity, const char* text, FILE* stream, const char* reset,
                   int width);
