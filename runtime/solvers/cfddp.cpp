/*
 * Keeps the process's one record behind accessors that check the role of the running model. The
 * first call of InitCfdDpData, SetCfdDpModelType or SetCfdDpFileIds creates the record, and the
 * role then moves once from undefined to master or slave. A slave is given its exchange file name
 * explicitly, whereas a master builds its own at the first GetCfdDpFileName. The snapshot request
 * is a separate flag that needs no record.
 */
#include "cfddp.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "filenames.h"
#include "korexit.h"
#include "kormessage.h"
#include "runflags.h"
#include "unit_kept.h"

namespace {

// The process's record, from its creation until the library goes (unit_kept.h).
CfdDpData* g_data = nullptr;
struct ReleasedWithTheLibrary {
  // Resetting the pointer makes the queries answer 0 again after the release; with no record the
  // delete does nothing.
  ~ReleasedWithTheLibrary() {
    delete g_data;
    g_data = nullptr;
  }
};
UnitKept<ReleasedWithTheLibrary> recordRelease;
int dpSnapshotRequest = 0;

// A violated contract: the run stops with the condition named.
void Require(bool condition, const char* text) {
  if (condition) return;
  KorFprintf(stderr, "Assertion failed: %s, file cfddp\n", text);
  KorExit(1);
}

// A null batchExtension selects the short form, but an empty one still takes the long form and
// leaves a trailing dot.
int FormatName(const char* circuitName, const char* batchExtension) {
  int length = batchExtension ? std::snprintf(g_data->fileNameBuf, sizeof g_data->fileNameBuf,
                                              "%s.cfd1d.dp.%s", circuitName, batchExtension)
                              : std::snprintf(g_data->fileNameBuf, sizeof g_data->fileNameBuf,
                                              "%s.cfd1d.dp", circuitName);
  // snprintf returns the length it needed, so 512 or more means a truncated name. Without an
  // extension the circuit name may have up to 502 characters, since the suffix takes 9 and the
  // terminator 1.
  if (length < 0 || length >= static_cast<int>(sizeof g_data->fileNameBuf)) {
    g_data->fileName = nullptr;
    return -1;
  }
  g_data->fileName = g_data->fileNameBuf;
  return 0;
}

}  // namespace

CfdDpData* NewCfdDpData() {
  // The braces zero the record, so both file identifiers start at 0, which AreCfdDpFileIdsSet
  // reads as unset.
  auto* data = new (std::nothrow) CfdDpData{};
  Require(data != nullptr, "data != NULL");
  data->typMdl = CFDDP_UNDEF_MODEL;
  data->fileName = nullptr;
  return data;
}

void InitCfdDpData() {
  Require(g_data == nullptr, "g_data == NULL");
  g_data = NewCfdDpData();
}

int AreCfdDpDataInit() { return g_data ? 1 : 0; }
int IsCfdDpModelTypeSet() { return g_data && g_data->typMdl != CFDDP_UNDEF_MODEL ? 1 : 0; }
int IsCfdDpSlaveModel() { return IsCfdDpModelTypeSet() && g_data->typMdl == CFDDP_SLAVE_MODEL; }
int IsCfdDpMasterModel() { return IsCfdDpModelTypeSet() && g_data->typMdl == CFDDP_MASTER_MODEL; }
int AreCfdDpFileIdsSet() { return g_data && g_data->idFin > 0 && g_data->idFout > 0 ? 1 : 0; }
int hasDpMasterStoppedBeforeEndTime() { return g_data ? g_data->masterStoppedBeforeEndTime : 0; }
int IsCfdDpSlaveStopped() { return IsCfdDpSlaveModel() ? hasDpMasterStoppedBeforeEndTime() : 0; }
int IsDpSnapshotRequested() { return dpSnapshotRequest != 0 ? 1 : 0; }

void SetCfdDpModelType(int typMdl) {
  // Setting the same role again is accepted, but a change between master and slave stops the run.
  Require(!AreCfdDpDataInit() || g_data->typMdl == CFDDP_UNDEF_MODEL || g_data->typMdl == typMdl,
          "!AreCfdDpDataInit() || g_data->typMdl == CFDDP_UNDEF_MODEL || g_data->typMdl == typMdl");
  Require(typMdl == CFDDP_SLAVE_MODEL || typMdl == CFDDP_MASTER_MODEL,
          "typMdl == CFDDP_SLAVE_MODEL || typMdl == CFDDP_MASTER_MODEL");
  if (!AreCfdDpDataInit()) InitCfdDpData();
  g_data->typMdl = typMdl;
}

// Makes the process a slave by itself, so no earlier call of SetCfdDpModelType is needed.
void SetCfdDpFileIds(int idFin, int idFout) {
  Require(idFin > 0 && idFout > 0 && idFin != idFout, "idFin > 0 && idFout > 0 && idFin != idFout");
  Require(!AreCfdDpDataInit() || g_data->typMdl == CFDDP_UNDEF_MODEL ||
              g_data->typMdl == CFDDP_SLAVE_MODEL,
          "! AreCfdDpDataInit() || g_data->typMdl == CFDDP_UNDEF_MODEL || g_data->typMdl == "
          "CFDDP_SLAVE_MODEL");
  if (!AreCfdDpDataInit()) InitCfdDpData();
  g_data->typMdl = CFDDP_SLAVE_MODEL;
  g_data->idFin = idFin;
  g_data->idFout = idFout;
}

void GetCfdDpFileIds(int* idFin, int* idFout) {
  Require(IsCfdDpSlaveModel(), "IsCfdDpSlaveModel()");
  Require(AreCfdDpFileIdsSet(), "AreCfdDpFileIdsSet()");
  *idFin = g_data->idFin;
  *idFout = g_data->idFout;
}

int SetCfdDpSlaveFileName(const char* circuitName, const char* batchExtension) {
  Require(AreCfdDpDataInit(), "AreCfdDpDataInit()");
  Require(g_data->typMdl == CFDDP_SLAVE_MODEL, "g_data->typMdl == CFDDP_SLAVE_MODEL");
  // A name can be set once; after a -1 the pointer is still null, so a shorter name may be tried.
  Require(g_data->fileName == nullptr, "g_data->fileName == 0");
  return FormatName(circuitName ? circuitName : "", batchExtension);
}

void SetCfdDpMasterFileName() {
  Require(AreCfdDpDataInit(), "AreCfdDpDataInit()");
  Require(g_data->typMdl == CFDDP_MASTER_MODEL, "g_data->typMdl == CFDDP_MASTER_MODEL");
  Require(g_data->fileName == nullptr, "g_data->fileName == 0");
  const char* circuitname = GetFullCircuitName();
  Require(circuitname != nullptr, "circuitname != 0");
  const char* batch_extension = nullptr;
  if (isbatchrun()) {
    batch_extension = GetBatchExtension();
    Require(batch_extension != nullptr, "batch_extension != 0");
  }
  // A name that does not fit leaves fileName null, which stops the run in GetCfdDpFileName.
  FormatName(circuitname, batch_extension);
}

const char* GetCfdDpFileName() {
  Require(IsCfdDpModelTypeSet(), "IsCfdDpModelTypeSet()");
  // A slave gets no such default: its name must have been set before this call.
  if (IsCfdDpMasterModel() && g_data->fileName == nullptr) SetCfdDpMasterFileName();
  Require(g_data->fileName != nullptr, "g_data->fileName != 0");
  return g_data->fileName;
}

void SetDpMasterStoppedBeforeEndTime(double time) {
  Require(IsCfdDpSlaveModel(), "IsCfdDpSlaveModel()");
  g_data->masterStoppedBeforeEndTime = 1;
  g_data->masterStopTime = time;
}

double GetDpMasterStopTime() {
  // This also covers a missing record, for which the query answers 0, so g_data is not null below.
  Require(hasDpMasterStoppedBeforeEndTime() != 0, "hasDpMasterStoppedBeforeEndTime()");
  return g_data->masterStopTime;
}

void SetDpSnapshotRequest() { dpSnapshotRequest = 1; }
void ClearDpSnapshotRequest() { dpSnapshotRequest = 0; }
