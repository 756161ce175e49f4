/*
 * Formats messages for the master's logger callback and keeps the worst status raised until it is
 * collected. BlockFmuLog raises highestStatus, and BlockFmuTakeHighestStatus reads it and sets it
 * back to fmi2OK, so a function can log as it goes and return the taken status last.
 * CreateBlockFmuLogger gives the logger its own copy of the instance name, and
 * ReleaseBlockFmuLogger frees both.
 */
#include "block_fmu.h"
#include "instance_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unit_environment.h"

fmi2Status BlockFmuMapStatus(int32_t status) {
  switch (status) {
    case fmi2OK:
    case fmi2Warning:
    case fmi2Discard:
    case fmi2Error:
    case fmi2Fatal:
    case fmi2Pending:
      return static_cast<fmi2Status>(status);
    default:
      // A number outside the enumeration, such as 17, is reported as fatal and is not cast to a
      // status that does not exist.
      return fmi2Fatal;
  }
}

fmi2Status BlockFmuTakeHighestStatus(BlockFmuLogger* logger) {
  const int32_t highest = logger->highestStatus;
  logger->highestStatus = fmi2OK;
  return BlockFmuMapStatus(highest);
}

void BlockFmuLog(BlockFmuLogger* logger, int32_t status, const char* format, ...) {
  // Recorded before the early return below, so the status counts even when logging is off.
  if (status > logger->highestStatus) logger->highestStatus = status;
  if (!logger->loggingOn || !logger->log) return;  // nobody reads the text
  char message[kBlockLogMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);  // a longer message is cut
  va_end(args);
  // Handed over as the argument of "%s" so that the master prints it verbatim, in the host's
  // own environment.
  HostCall host;
  logger->log(logger->environment, logger->instanceName, BlockFmuMapStatus(status), "", "%s",
              message);
}

BlockFmuLogger* CreateBlockFmuLogger(fmi2String instanceName,
                                     const fmi2CallbackFunctions* functions, int32_t loggingOn) {
  if (!functions || !functions->logger) return nullptr;  // nobody to tell
  const char* name = instanceName ? instanceName : "";
  auto* logger = static_cast<BlockFmuLogger*>(AllocateInstanceLines(1, sizeof(BlockFmuLogger)));
  char* nameCopy = static_cast<char*>(std::malloc(std::strlen(name) + 1));
  // One of the two allocations may have succeeded; free accepts null, so both pointers are
  // released in the same way.
  if (!logger || !nameCopy) {
    HostCall host;
    functions->logger(nullptr, name, fmi2Error, "", "%s", "Out of memory");
    std::free(logger);
    std::free(nameCopy);
    return nullptr;
  }
  std::strcpy(nameCopy, name);
  logger->instanceName = nameCopy;
  logger->loggingOn = loggingOn;
  logger->log = functions->logger;
  logger->environment = functions->componentEnvironment;
  return logger;
}

void ReleaseBlockFmuLogger(BlockFmuLogger* logger) {
  if (!logger) return;
  std::free(logger->instanceName);
  std::free(logger);
}
