/*
 * Keeps the per-system table of file names, which are heap texts owned by the table and derived
 * from a base name and an optional batch extension. One route sets the directories and the base
 * name and then calls BuildFileNames; the other, SetFileNames, does it in one call with no
 * separate directories. Both build a complete set through BuildAll before StoreAll swaps it in.
 * The getters lend out pointers into the table, which stay valid only until a setter replaces that
 * text. Reload mode diverts the data file name and parameter suffix to their "rld" forms until
 * DeleteReloadFiles ends it.
 */
#include "filenames.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korpath.h"
#include "korstring.h"
#include "korsystem.h"

namespace {

// The texts come from the C heap, so they must go back through free, not delete.
struct FreeText {
  void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

OwnedText Format(const char* where, const char* format, ...) __attribute__((format(printf, 2, 3)));
OwnedText Format(const char* where, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) length = 0;
  auto* text = static_cast<char*>(KorMalloc(static_cast<size_t>(length) + 1, where));
  std::vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
  va_end(again);
  return OwnedText(text);
}

// Takes ownership of text. The new text is complete before the old one is freed, so it may be
// derived from the field it replaces, but it must not be the same buffer.
void Replace(char** field, OwnedText text) {
  std::free(*field);
  *field = text.release();
}

// Makes the table on first use, so setters and getters can come in any order; texts not yet set
// read as null.
FileNames* NamesOf(GlobalSystem* system, const char* caller) {
  KorCheckSystem(system, caller);
  if (!system->filenames) system->filenames = NewFileNames();
  return system->filenames;
}

FileNames* CurrentNames(const char* caller) { return NamesOf(KorRequireSystem(caller), caller); }

// "." for null or empty; '\' becomes '/'; one trailing '/' goes.
OwnedText DirectoryText(const char* directory, const char* where) {
  // The file name formats add their own '/', hence the trimming: "C:\work\" becomes "C:/work". A
  // lone "/" becomes empty, which still yields "/m.sim" for base m.
  if (!directory || !*directory) return OwnedText(KorStrdup(".", where));
  OwnedText copy(KorStrdup(directory, where));
  ReplaceChar(copy.get(), '\\', '/');
  size_t length = std::strlen(copy.get());
  if (length > 0 && copy.get()[length - 1] == '/') copy.get()[length - 1] = '\0';
  return copy;
}

// The match is case-sensitive: "m.exe" becomes "m", while "m.EXE" stays.
void RemoveExeEnding(char* name) {
  size_t length = std::strlen(name);
  if (length >= 4 && std::strcmp(name + length - 4, ".exe") == 0) name[length - 4] = '\0';
}

// The names of the table, with a directory before each (dirIn, dirOut) or none (null).
struct BuiltNames {
  OwnedText state, ssf, sim, la, jac, param, data, results, perf, err, reload;
};

// State, ssf, sim and la names are inputs and jac is an output, all without the batch extension;
// the others carry it. With directories in and out, base m and extension 2, this gives "in/m.sim",
// "in/m.data.2" and "out/m.results.2". Only a null ext is left out; an empty one would leave a
// trailing dot.
BuiltNames BuildAll(const char* dirIn, const char* dirOut, const char* base, const char* ext,
                    const char* where) {
  auto in = [&](const char* suffix) {
    return dirIn ? Format(where, "%s/%s.%s", dirIn, base, suffix)
                 : Format(where, "%s.%s", base, suffix);
  };
  auto out = [&](const char* suffix) {
    return dirOut ? Format(where, "%s/%s.%s", dirOut, base, suffix)
                  : Format(where, "%s.%s", base, suffix);
  };
  auto inExt = [&](const char* suffix) {
    if (!ext) return in(suffix);
    return dirIn ? Format(where, "%s/%s.%s.%s", dirIn, base, suffix, ext)
                 : Format(where, "%s.%s.%s", base, suffix, ext);
  };
  auto outExt = [&](const char* suffix) {
    if (!ext) return out(suffix);
    return dirOut ? Format(where, "%s/%s.%s.%s", dirOut, base, suffix, ext)
                  : Format(where, "%s.%s.%s", base, suffix, ext);
  };
  BuiltNames built;
  built.state = in("state");
  built.ssf = in("ssf");
  built.sim = in("sim");
  built.la = in("la");
  built.jac = out("jac");
  built.param = inExt("param");
  built.data = inExt("data");
  built.results = outExt("results");
  built.perf = outExt("korperf");
  built.err = outExt("err");
  // Built from the finished data name, so it must come after it: "in/m.data.2" gives
  // "in/m.data.2.rld".
  built.reload = Format(where, "%s.%s", built.data.get(), "rld");
  return built;
}

// With keepResults the table keeps its results name, and the newly built one is freed along with
// the rest of built.
void StoreAll(FileNames* names, BuiltNames built, bool keepResults) {
  Replace(&names->stateFile, std::move(built.state));
  Replace(&names->ssfFile, std::move(built.ssf));
  Replace(&names->simFile, std::move(built.sim));
  Replace(&names->laFile, std::move(built.la));
  Replace(&names->jacFile, std::move(built.jac));
  Replace(&names->paramFile, std::move(built.param));
  Replace(&names->dataFile, std::move(built.data));
  if (!keepResults) Replace(&names->resultsFile, std::move(built.results));
  Replace(&names->perfFileName, std::move(built.perf));
  Replace(&names->errFile, std::move(built.err));
  Replace(&names->reloadDataFile, std::move(built.reload));
}

}  // namespace

// Zeroed memory matters here: Replace frees the old field, so each text must start as null.
FileNames* NewFileNames() {
  return static_cast<FileNames*>(KorCalloc(1, sizeof(FileNames), "NewFileNames"));
}

// Releases the texts but not the record, and nulls them so that a second call does no harm. A new
// text field has to be added to this list or it leaks.
void FreeFileNames(FileNames* names) {
  if (!names) return;
  char** texts[] = {&names->basename,       &names->circuitName,      &names->resultsFile,
                    &names->dataFile,       &names->stateFile,        &names->errFile,
                    &names->ssfFile,        &names->simFile,          &names->laFile,
                    &names->jacFile,        &names->batchExtension,   &names->paramFile,
                    &names->reloadDataFile, &names->circuitDirectory, &names->perfFileName,
                    &names->inputDirectory, &names->outputDirectory};
  for (char** text : texts) {
    std::free(*text);
    *text = nullptr;
  }
}

void SetInputDirectory(GlobalSystem* system, const char* directory) {
  FileNames* names = NamesOf(system, "SetInputDirectory");
  Replace(&names->inputDirectory, DirectoryText(directory, "SetInputDirectory"));
  // A separate copy, because both fields are freed on their own; sharing one buffer would free it
  // twice.
  Replace(&names->circuitDirectory,
          OwnedText(KorStrdup(names->inputDirectory, "SetInputDirectory")));
}

void SetOutputDirectory(GlobalSystem* system, const char* directory) {
  FileNames* names = NamesOf(system, "SetOutputDirectory");
  Replace(&names->outputDirectory, DirectoryText(directory, "SetOutputDirectory"));
}

// Reduces "C:\m\a.exe" to "a" for both base and circuit name. A null name keeps the old ones but
// still replaces the extension. The file names themselves do not change until BuildFileNames runs.
void SetBasename(GlobalSystem* system, const char* name, const char* batchExtension) {
  FileNames* names = NamesOf(system, "SetBasename");
  if (name) {
    OwnedText copy(KorStrdup(name, "SetBasename"));
    ReplaceChar(copy.get(), '\\', '/');
    const char* slash = std::strrchr(copy.get(), '/');
    OwnedText base(KorStrdup(slash ? slash + 1 : copy.get(), "SetBasename"));
    RemoveExeEnding(base.get());
    Replace(&names->circuitName, OwnedText(KorStrdup(base.get(), "SetBasename")));
    Replace(&names->basename, std::move(base));
  }
  Replace(&names->batchExtension, OwnedText(KorStrdup(batchExtension, "SetBasename")));
}

void BuildFileNames(GlobalSystem* system) {
  FileNames* names = NamesOf(system, "BuildFileNames");
  // The batch extension is optional and therefore not tested.
  if (!names->inputDirectory || !names->outputDirectory || !names->basename) {
    KorFprintf(stderr, "BuildFileNames: the base name and both directories must be set first\n");
    KorExit(1);
  }
  // Built apart first, so that a failure leaves the old names in place.
  BuiltNames built = BuildAll(names->inputDirectory, names->outputDirectory, names->basename,
                              names->batchExtension, "BuildFileNames");
  // A results name chosen through SetResultsFileName survives the rebuild.
  StoreAll(names, std::move(built), names->resultsNameFixed == 1);
}

// Unlike SetBasename, this keeps the path in the base name, so "C:\m\a.exe" yields "C:\m\a.sim"
// with its backslashes. Only the circuit name and directory come from the slashed copy.
void SetFileNames(GlobalSystem* system, const char* name, const char* batchExtension) {
  if (!name) return;
  FileNames* names = NamesOf(system, "SetFileNames");
  OwnedText base(KorStrdup(name, "SetFileNames"));
  RemoveExeEnding(base.get());
  OwnedText slashed(KorStrdup(base.get(), "SetFileNames"));
  ReplaceChar(slashed.get(), '\\', '/');
  // Two bytes more than the length, so even an empty name leaves room for one character and the
  // terminator.
  size_t size = std::strlen(slashed.get()) + 2;
  OwnedText circuit(static_cast<char*>(KorMalloc(size, "SetFileNames")));
  OwnedText directory(static_cast<char*>(KorMalloc(size, "SetFileNames")));
  GetFileBaseName(slashed.get(), circuit.get());
  GetFileDirName(slashed.get(), directory.get());
  OwnedText extension(KorStrdup(batchExtension, "SetFileNames"));
  // Must come before the moves below, which empty base and extension.
  BuiltNames built = BuildAll(nullptr, nullptr, base.get(), extension.get(), "SetFileNames");
  Replace(&names->basename, std::move(base));
  Replace(&names->circuitName, std::move(circuit));
  Replace(&names->circuitDirectory, std::move(directory));
  Replace(&names->batchExtension, std::move(extension));
  // Replaces the results name too, whatever resultsNameFixed holds.
  StoreAll(names, std::move(built), false);
}

// Marks the name as fixed, so a later BuildFileNames leaves it alone. StoreResultsFileName sets no
// such mark, and its name lasts only until the next build.
void SetResultsFileName(GlobalSystem* system, const char* name) {
  if (!name) return;
  FileNames* names = NamesOf(system, "SetResultsFileName");
  OwnedText copy(KorStrdup(name, "SetResultsFileName"));
  ReplaceChar(copy.get(), '\\', '/');
  StoreResultsFileName(system, copy.get());
  names->resultsNameFixed = 1;
}

void StoreResultsFileName(GlobalSystem* system, const char* name) {
  if (!name) return;
  FileNames* names = NamesOf(system, "StoreResultsFileName");
  Replace(&names->resultsFile, OwnedText(KorStrdup(name, "StoreResultsFileName")));
}

// Goes back to the plain name without input directory or batch extension, "m.data" for base m. The
// reload name is untouched, so GetDataFileName does not show the change in reload mode.
void ResetDataFileName() {
  FileNames* names = CurrentNames("ResetDataFileName");
  Replace(&names->dataFile,
          Format("ResetDataFileName", "%s.data", names->basename ? names->basename : ""));
}

void SetReloadMode() { CurrentNames("SetReloadMode")->reloadMode = 1; }
int IsReloadMode() { return CurrentNames("IsReloadMode")->reloadMode; }

// The old text is freed first, so *text must be null or come from the heap, never uninitialized or
// a literal. The new text belongs to the caller.
int SetReloadSuffix(char** text) {
  std::free(*text);
  *text = KorStrdup("rld", "SetReloadSuffix");
  return 4;
}

// Does nothing outside reload mode. With base m and extension 2 the second file is
// "m.korgp.2.rld". Clearing the mode makes GetDataFileName return the ordinary data file again and
// turns a repeated call into a no-op.
void DeleteReloadFiles() {
  FileNames* names = CurrentNames("DeleteReloadFiles");
  if (names->reloadMode != 1) return;
  if (names->reloadDataFile) PlatformRemoveFile(names->reloadDataFile);
  const char* base = names->basename ? names->basename : "";
  OwnedText korgp = names->batchExtension ? Format("DeleteReloadFiles", "%s.korgp.%s.%s", base,
                                                   names->batchExtension, "rld")
                                          : Format("DeleteReloadFiles", "%s.korgp.%s", base, "rld");
  PlatformRemoveFile(korgp.get());
  names->reloadMode = 0;
}

// Returns the base name, which holds a path after SetFileNames but none after SetBasename.
const char* GetFullCircuitName() { return CurrentNames("GetFullCircuitName")->basename; }
const char* GetCircuitName() { return CurrentNames("GetCircuitName")->circuitName; }
const char* GetCircuitDirectory() { return CurrentNames("GetCircuitDirectory")->circuitDirectory; }
const char* GetBatchExtension() { return CurrentNames("GetBatchExtension")->batchExtension; }
const char* GetResultsFileName() { return CurrentNames("GetResultsFileName")->resultsFile; }

const char* GetDataFileName() {
  FileNames* names = CurrentNames("GetDataFileName");
  return names->reloadMode == 1 ? names->reloadDataFile : names->dataFile;
}

const char* GetStateFileName() { return CurrentNames("GetStateFileName")->stateFile; }
const char* GetErrFileName() { return CurrentNames("GetErrFileName")->errFile; }
const char* GetSsfFileName() { return CurrentNames("GetSsfFileName")->ssfFile; }
const char* GetSimFileName() { return CurrentNames("GetSimFileName")->simFile; }
const char* GetLaFileName() { return CurrentNames("GetLaFileName")->laFile; }
const char* GetJacFileName() { return CurrentNames("GetJacFileName")->jacFile; }
const char* GetPerfFileName() { return CurrentNames("GetPerfFileName")->perfFileName; }
const char* GetParamFileName() { return CurrentNames("GetParamFileName")->paramFile; }

// Unlike the getters above, this returns a new text that the caller must free. Extension 2 in
// reload mode gives ".2.rld"; with neither, the text is empty rather than null.
char* GetGlobalParamFileSuffix() {
  FileNames* names = CurrentNames("GetGlobalParamFileSuffix");
  std::string suffix;
  if (names->batchExtension) suffix = std::string(".") + names->batchExtension;
  if (names->reloadMode == 1) suffix += ".rld";
  return KorStrdup(suffix.c_str(), "GetGlobalParamFileSuffix");
}

int StatPath(const char* path, KorFileStatus* status) { return PlatformStat(path, status); }

// A path that cannot be queried counts as no directory, so 0 does not prove that something else
// exists there.
int IsDirectory(const char* path) {
  KorFileStatus status{};
  return PlatformStat(path, &status) == 0 && status.isDirectory ? 1 : 0;
}

int IsRegularFile(const char* path) {
  KorFileStatus status{};
  return PlatformStat(path, &status) == 0 && status.isRegularFile ? 1 : 0;
}

// Tries TEMP, TMP, the profile's temp folder and then the working directory, skipping unset or
// missing ones. The first existing directory decides: if creation fails there, the next candidate
// is not tried.
char* CreateTempDirectory(const char* prefix) {
  const char* temp = PlatformGetEnv("TEMP");
  const char* tmp = PlatformGetEnv("TMP");
  const char* profile = PlatformGetEnv("USERPROFILE");
  const std::string candidates[] = {
      temp ? temp : "", tmp ? tmp : "",
      profile ? std::string(profile) + "/AppData/Local/Temp" : std::string(), "."};
  for (const std::string& directory : candidates)
    if (!directory.empty() && IsDirectory(directory.c_str()))
      return PlatformMakeTempDirectory(directory.c_str(), prefix);
  return nullptr;
}
