// Run file names of a system, built once from the base name, the batch extension and
// the input and output directories; every module asks here for its file name. Also the
// small file-system queries of the runtime and the temporary directory.
#pragma once

#include <cstdint>

#include "platform.h"

struct GlobalSystem;

struct FileNames {
  char* basename;
  char* circuitName;
  char* resultsFile;
  char* dataFile;
  char* stateFile;
  char* errFile;
  char* ssfFile;
  char* simFile;
  char* laFile;
  char* jacFile;
  char* batchExtension;  // null outside batch runs
  char* paramFile;
  char* reloadDataFile;
  char* circuitDirectory;
  int32_t reloadMode;
  char* perfFileName;
  char* inputDirectory;  // '/' separators, no trailing '/'
  char* outputDirectory;
  int32_t resultsNameFixed;
};

FileNames* NewFileNames();
// Releases every text and clears the pointers; the record stays with its owner.
void FreeFileNames(FileNames* names);
void SetInputDirectory(GlobalSystem* system, const char* directory);
void SetOutputDirectory(GlobalSystem* system, const char* directory);
void SetBasename(GlobalSystem* system, const char* name, const char* batchExtension);
void BuildFileNames(GlobalSystem* system);
void SetFileNames(GlobalSystem* system, const char* name, const char* batchExtension);
void SetResultsFileName(GlobalSystem* system, const char* name);
void StoreResultsFileName(GlobalSystem* system, const char* name);
void ResetDataFileName();
void SetReloadMode();
int IsReloadMode();
int SetReloadSuffix(char** text);
void DeleteReloadFiles();

const char* GetFullCircuitName();
const char* GetCircuitName();
const char* GetCircuitDirectory();
const char* GetBatchExtension();
const char* GetResultsFileName();
const char* GetDataFileName();
const char* GetStateFileName();
const char* GetErrFileName();
const char* GetSsfFileName();
const char* GetSimFileName();
const char* GetLaFileName();
const char* GetJacFileName();
const char* GetPerfFileName();
const char* GetParamFileName();
// New text (the caller frees it): "", ".<ext>", ".<ext>.rld" or ".rld".
char* GetGlobalParamFileSuffix();

// 0 and the status of the path, or -1 when it does not exist.
int StatPath(const char* path, KorFileStatus* status);
int IsDirectory(const char* path);
int IsRegularFile(const char* path);
// Name of a new directory under the temporary directory (TEMP, TMP,
// USERPROFILE/AppData/Local/Temp, "."), malloc'ed; null on any failure.
char* CreateTempDirectory(const char* prefix);
