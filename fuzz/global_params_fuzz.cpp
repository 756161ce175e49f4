// Global-parameter files in their XML and legacy forms, read as a master's file: the
// records are declared in the system and evaluated with their expressions; the names
// readers take the same files.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "global_params.h"
#include "gpfile.h"
#include "gprecord.h"
#include "korstring.h"
#include "korsystem.h"

namespace {

// Declares and evaluates the master's file whose base name is folder/stem_.
void DeclareAndEvaluate(const std::string& folder, const char* stem) {
  // The base name has no extension: stem gx gives folder/gx_, which matches the file gx_.korgp
  // that the caller wrote.
  std::string master = folder + "/" + stem + "_";
  DeclareMasterGPsToBeRead(master.c_str(), nullptr);
  char message[KOR_GP_MESSAGE_SIZE] = "";
  GlobalSystem* system = GetGlobalSystem();
  // Only a result of 1 leads to evaluation, but the value arrays below are checked in either case:
  // after a failed read too, a count above zero must come with an array.
  if (ReadGlobalParamFile(system, nullptr, 1, message) == 1)
    EvaluateGlobalParams(system, 0, message);
  int count = 0;
  const double* values = GetNumericGlobalParamValues(&count);
  FUZZ_CHECK(count >= 0 && (count == 0 || values));
  FuzzTouch(values, count);
  const char* const* texts = GetTextGlobalParamValues(&count);
  FUZZ_CHECK(count >= 0 && (count == 0 || texts));
  // The cast only fits the overload, which reads the texts and changes nothing.
  FuzzTouch(const_cast<char* const*>(texts), count);
}

// The array goes last, after the call that still takes the whole list. Callers start from a zeroed
// list, so an array that was never set is a null pointer, which free ignores.
void Release(GlobalParamList& list) {
  GPFreeAllParams(&list);
  std::free(list.params);
}

}  // namespace

int FuzzGlobalParamXml(const uint8_t* data, size_t size) {
  std::string path = FuzzWriteFile("gx_.korgp", data, size);
  std::string folder = path.substr(0, path.rfind('/'));
  FuzzRun([&] { DeclareAndEvaluate(folder, "gx"); });
  // The second run has a system of its own, so the names readers do not depend on what the first
  // run declared there.
  FuzzRun([&] {
    FILE* file = std::fopen(path.c_str(), "r");
    FUZZ_CHECK(file != nullptr);
    int without = 0, with = 0;
    char **namesWithout = nullptr, **namesWith = nullptr;
    if (GPReadXmlNames(file, &without, &namesWithout, &with, &namesWith) == 0) {
      FuzzTouch(namesWithout, without);
      FuzzTouch(namesWith, with);
    }
    // The lists are read only after a result of 0 but released whenever they are set, so a reader
    // that fails halfway may leave them filled.
    if (namesWithout) FreeStringList(namesWithout, without);
    if (namesWith) FreeStringList(namesWith, with);
    std::fclose(file);
    GlobalParamList list{};
    GPReadParamFile(path.c_str(), &list);
    Release(list);
  });
  return 0;
}

int FuzzGlobalParamLegacy(const uint8_t* data, size_t size) {
  std::string path = FuzzWriteFile("gl_.gp", data, size);
  std::string folder = path.substr(0, path.rfind('/'));
  FuzzRun([&] { DeclareAndEvaluate(folder, "gl"); });
  FuzzRun([&] {
    int count = 0;
    char** names = nullptr;
    // This reader takes the path, not an open file. As with the XML form, the names are touched
    // only on 0 and freed whenever set.
    if (GPReadLegacyNames(path.c_str(), &count, &names) == 0) FuzzTouch(names, count);
    if (names) FreeStringList(names, count);
    GlobalParamList list{};
    GPReadParamFile(path.c_str(), &list);
    Release(list);
  });
  return 0;
}
