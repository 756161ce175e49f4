// Path expansion: a leading environment variable ("$KOR/..." or "%KOR%/..."), the
// circuit-name markers "${circuit_name}" and "${full_circuit_name}", and small path
// operations. '/' is the separator; '\' is accepted where said.
#pragma once

#include <cstddef>

constexpr int KOR_MAX_EXPANDED_PATH = 512;

// *result: a new text with the leading variable replaced by its value, or null (with a
// message when the variable is unknown or the path too long; without one when the path
// starts with neither '$' nor '%').
void ExpandEnvVarInPath(const char* path, char** result);
// 1 and a new text in *result when the path holds a marker; else 0 and null.
int ExpandCircuitNameInPath(const char* path, char** result);
// A new text: markers expanded, then the leading variable; a copy when neither applies.
char* ExpandPath(const char* path);
int IsAbsolutePath(const char* path);
// A new text: a relative path prefixed with the circuit directory (when that is not ".").
char* MakeAbsolutePath(const char* path);
// buffer: strlen(path) + 1 bytes (GetFileDirName: at least 2).
char* GetFileBaseName(const char* path, char* buffer);
char* GetFileDirName(const char* path, char* buffer);
int CutExtension(char* path);
void NormalizePath(char* path);
// 1 when a leading variable was replaced in the buffer (bufferSize bytes); 0 and the
// buffer unchanged when it is unknown or the result would not fit.
int ExpandEnvVarInPlace(char* buffer, size_t bufferSize);
