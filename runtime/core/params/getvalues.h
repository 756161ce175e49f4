// Value lists read one value a line (or one entry a value) and evaluated with the global
// parameters: numbers as expressions over the numeric global parameters (integers
// truncated toward zero), texts with their "${name}" references expanded. The plain line
// and number readers are in the core (valuestreams.h).
//
// GetNumericValues and GetTextValues keep one process-wide line buffer each: they are
// not reentrant.
#pragma once

#include <cstdio>

// n reals, then m integers, one a line; blank lines are values that do not evaluate.
// 1; on a failure KorFatalError(message) when a message is given, else 0.
int GetNumericValues(FILE* stream, double* reals, int n, int* integers, int m, const char* message);
// n texts, one a line (an empty line is an empty text, lines of blanks are skipped),
// expanded; each entry's previous text is freed. At the end of the stream
// KorFatalError(message). Gives n.
int GetTextValues(FILE* stream, char** texts, int n, const char* message);
// The same from texts[*position] on; *position advances by one a value. A value that
// does not evaluate is fatal with a message, else left as it was. Gives m.
int GetNumericValuesFromStrings(const char* const* texts, int* position, double* reals, int n,
                                int* integers, int m, const char* message);
// n texts from texts[*position] on; *position advances by n. Gives n.
int GetTextValuesFromStrings(const char* const* texts, int* position, char** values, int n);
