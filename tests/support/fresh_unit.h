// A freshly unpacked copy of a packaged unit, loaded through the test master. Each copy is a
// library of its own for the dynamic loader, so its process-wide state starts as in a new
// process.
#pragma once

#include "test_master.h"

#include <string>

namespace testmaster {

struct FreshUnit {
  explicit FreshUnit(const std::string& unitName) : FreshUnit(unitName, FmuArchivePath(unitName)) {}
  // The unit from another package of it (another build, say).
  FreshUnit(const std::string& unitName, const std::string& fmuPath)
      : fmu(fmuPath), master(fmu.LibraryPath(unitName)), guid(fmu.RootAttribute("guid")) {}

  ExtractedFmu fmu;
  TestMaster master;
  std::string guid;  // as the packaged model description gives it

  const Fmi2Functions& fmi() const { return master.fmi(); }

  fmi2Component Instantiate(const std::string& name, bool loggingOn = true) {
    return master.Instantiate(name, guid, fmu.ResourcesUri(), loggingOn);
  }

  // The text of the last record, or "" when nothing was logged.
  std::string LastMessage() const {
    return master.log().empty() ? std::string() : master.log().back().message;
  }
};

}  // namespace testmaster
