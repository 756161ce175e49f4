// Text utilities shared by the runtime and the libraries. Texts are NUL-terminated
// (Latin-1); positions are 0-based byte indexes; a blank is ' ' only. New texts are
// malloc'ed and freed by the caller. In-place operations never enlarge the text;
// operations that write into a caller's buffer need room for the result as stated.
#pragma once

// Allocation and copying.
void ResetNewString(char** text, const char* source);
int CopyString(char** text, const char* source);
int DuplicateString(char** text, const char* source);
char* AppendString(char** text, const char* source);
// buffer: strlen(source) + 1 bytes.
char* CopyStringTo(char* buffer, const char* source);
// buffer: last - first + 2 bytes; positions outside the source are clipped to it.
char* CopySubString(char* buffer, const char* source, int first, int last);
// buffer: strlen(source) + 1 bytes; returns the length.
int ToLowerCopy(char* buffer, const char* source);
char** DuplicateStringList(char*** target, const char* const* source, int count);
void FreeStringList(char** array, int count);

// Searching and comparing.
int CompareStringsNullSafe(const char* a, const char* b);
int FindSubString(const char* text, const char* pattern);
int FindLastSubString(const char* text, const char* pattern);
int FindSubStringNoCase(const char* text, const char* pattern);
int FindSubStringPos(const char* text, const char* pattern, int* offset);
int FindStringInList(const char* text, const char* const* array, int count);
int AllSameRealValue(const char* const* array, int count);

// In-place edits.
int ReplaceChar(char* text, char from, char to);
void StripNewline(char* text);
int CountLeadingBlanks(const char* text);
void RemoveLeadingBlanks(char* text);
void RemoveTrailingBlanks(char* text);
void RemoveAllBlanks(char* text);
void RemoveFirstChars(char* text, int n);
void KeepAfterMarker(char* text);
int SqueezeBlanks(char* text);
char* TrimBlanks(char* text);
void ToLowerInPlace(char* text);
// Replaces the characters first..last by source; buffer must hold the result.
void ReplaceRange(char* buffer, int first, int last, const char* source);

// Edits that give a new text.
char* InsertChar(const char* text, char c, int position);
char* ParenthesizeRange(const char* text, int first, int end);
int ReplaceSubStringAt(char** text, const char* pattern, const char* replacement, int position);
int ReplaceSubString(char** text, const char* pattern, const char* replacement);
int ReplaceSubStringNoCase(char** text, const char* pattern, const char* replacement);
char** SplitString(const char* text, const char* separators, int* count);
char* NewlinesToCharLiteral(const char* text);
