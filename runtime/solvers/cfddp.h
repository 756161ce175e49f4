// The state of a CFD-1D dual-process run, one record per process: whether the running
// model is the master or the slave of the pair, the slave's input and output file
// identifiers, the name of the pair's exchange file and whether the master stopped before
// the end time. Beside it, a process-wide request that a slave process flush its
// buffered results and save a system snapshot; the step drivers poll it on every pass.
//
// A violated precondition is a contract fault of the caller: the condition is printed
// with the module's name and the run stops (KorExit(1)).
#pragma once

#include <cstdint>

constexpr int32_t CFDDP_UNDEF_MODEL = 0;
constexpr int32_t CFDDP_MASTER_MODEL = 1;
constexpr int32_t CFDDP_SLAVE_MODEL = 2;

struct CfdDpData {
  int32_t typMdl;
  int32_t idFin;
  int32_t idFout;
  char fileNameBuf[512];
  char* fileName;  // null until built, then fileNameBuf
  int32_t masterStoppedBeforeEndTime;
  double masterStopTime;
};

// Queries: none stops the run; all answer 0 without a record.
int AreCfdDpDataInit();
int IsCfdDpModelTypeSet();
int IsCfdDpSlaveModel();
int IsCfdDpMasterModel();
int AreCfdDpFileIdsSet();
int hasDpMasterStoppedBeforeEndTime();
int IsCfdDpSlaveStopped();
int IsDpSnapshotRequested();

// Setters and getters with preconditions.
void SetCfdDpModelType(int typMdl);
void SetCfdDpFileIds(int idFin, int idFout);
void GetCfdDpFileIds(int* idFin, int* idFout);
// "%s.cfd1d.dp.%s" (circuit, batch extension) or "%s.cfd1d.dp"; -1 when it does not fit.
int SetCfdDpSlaveFileName(const char* circuitName, const char* batchExtension);
void SetCfdDpMasterFileName();
const char* GetCfdDpFileName();
void SetDpMasterStoppedBeforeEndTime(double time);
double GetDpMasterStopTime();
void InitCfdDpData();
CfdDpData* NewCfdDpData();
void SetDpSnapshotRequest();
void ClearDpSnapshotRequest();
