// The global-parameter file of a circuit, in its two forms:
//   XML      directory/name_.korgp + suffix (UTF-8, read with Expat in blocks, written
//            as plain text with the five XML characters escaped);
//   legacy   directory/name_.gp + suffix (primary parameters) and
//            directory/name_.gp2 + suffix (secondary ones), Latin-1, one parameter a
//            line in three sections ("# integer parameters", "# real parameters",
//            "# text parameters").
// What is read and written is a GlobalParamList (gprecord.h); GPIsSecondary divides it.
//
// Results are 0 for success and -1 for failure unless said otherwise. An XML parse
// error prints Expat's message as "%s at line %lu\n" on the process's standard error.
#pragma once

#include <cstdio>

struct GlobalParamList;

// "directory/name_<extension><suffix>" (null parts count as empty); the caller frees it.
char* GPBuildFileName(const char* name, const char* directory, const char* extension,
                      const char* suffix);
// 0 when the file can be opened for reading, else -1.
int GPFileExists(const char* path);
// New texts: the text with & < > " ' escaped; the text without blanks.
char* GPEscapeXml(const char* text);
char* GPRemoveSpaces(const char* text);
// Replaces every from by to in place; gives the number replaced.
int GPReplaceChar(char* text, char from, char to);

// --- File operations ----------------------------------------------------------------------
// XML file when it exists (the list's array becomes its primary records followed by
// its secondary ones, or an empty array when the parse fails); otherwise the legacy
// pair: -1 when the primary file does not exist, else its records are appended and its
// result stands; the secondary file, when it exists, is appended and its result stands.
int GPReadParams(const char* name, const char* directory, const char* suffix,
                 GlobalParamList* list);
// XML primary records (array replaced), else the legacy primary file, else
// directory/name.gp + suffix.
int GPReadPrimaryParams(const char* name, const char* directory, const char* suffix,
                        GlobalParamList* list);
// XML secondary records (array replaced), else the legacy secondary file.
int GPReadSecondaryParams(const char* name, const char* directory, const char* suffix,
                          GlobalParamList* list);
// Names only. XML: stored from the first entry of *names on (names of parameters without
// a DATA_PATH element first), *count = their number. Legacy: appended after *count.
// Stored names are new texts; freeing them is the caller's affair.
int GPReadParamNames(const char* name, const char* directory, const char* suffix, char*** names,
                     int* count);
int GPReadPrimaryParamNames(const char* name, const char* directory, const char* suffix,
                            char*** names, int* count);
int GPReadSecondaryParamNames(const char* name, const char* directory, const char* suffix,
                              char*** names, int* count);
// A file of either form: -1 when it does not exist; the legacy reader first, and when
// it refuses the file, the XML reader (its records appended to the list).
int GPReadParamFile(const char* path, GlobalParamList* list);
// The XML form when directory/name_.korgp or directory/name_.korgp.1 exists, else the
// legacy pair.
int GPWriteParams(const char* name, const char* directory, const char* suffix,
                  const GlobalParamList* list);
int GPWriteParamsXml(const char* name, const char* directory, const char* suffix,
                     const GlobalParamList* list);
// Reads the legacy pair of legacyName in legacyDirectory and writes it as the XML file
// of name in directory (same suffix).
int GPConvertLegacyFile(const char* legacyName, const char* legacyDirectory, const char* name,
                        const char* directory, const char* suffix);

// --- Readers and writers ------------------------------------------------------------------
// On success the records of each partition replace the arrays of the two lists; on a
// parse error both lists are left as they were.
int GPReadXmlFile(FILE* file, GlobalParamList* primary, GlobalParamList* secondary);
// New arrays of new texts (the previous arrays are not freed): the names of the
// parameters without and with a DATA_PATH element.
int GPReadXmlNames(FILE* file, int* countWithout, char*** namesWithout, int* countWith,
                   char*** namesWith);
int GPWriteXmlFile(FILE* file, const GlobalParamList* list);
// Appends one record per matched parameter line (texts recoded to UTF-8); -1 when the
// file cannot be opened, its first line lacks "integer parameters", or memory is short.
int GPReadLegacyFile(const char* path, GlobalParamList* list);
// Stores the first word of every parameter line after the *count names held and adds the
// number of parameter lines to *count.
int GPReadLegacyNames(const char* path, int* count, char*** names);
int GPReadLegacyFiles(const char* name, const char* directory, const char* suffix,
                      GlobalParamList* list);
// -1 (file left empty) when the file cannot be opened, a record's type is not 1, 2 or 3,
// or a record lacks a word its line needs.
int GPWriteLegacyFile(const char* path, const GlobalParamList* list);
int GPWriteLegacyFiles(const char* name, const char* directory, const char* suffix,
                       const GlobalParamList* list);
