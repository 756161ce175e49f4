// Results file of a system: a binary file of time histories, one record per print time.
//
// Layout (int32 and IEEE doubles, little-endian):
//   0            int32   number of complete records, rewritten after every record
//   4            int32   nVars when every variable is saved, else -nSaved
//   8            int32[nSaved]  only for a subset: the saved indexes, ascending
//   headerSize   records: t and the saved values (1 + nSaved doubles)
// A subset file always ends with one more full record (t and all nVars values) after
// the last record; the next record is written over it.
//
// InitGlobalSystem installs these functions in the results slots of the system.
#pragma once

#include <cstdint>

struct GlobalSystem;

struct ResultsOutput {
  double* record;             // assembly buffer: 2 x nVars + 2 doubles
  double* slaveBuffer;        // records kept in memory in a slave process (allocated on use)
  int32_t slaveCapacity;      // doubles; 10 x nVars + 10 at creation
  int32_t slaveEnd;           // doubles of complete buffered records
  int32_t slaveFullEnd;       // end of the trailing full record in the buffer
  int32_t slaveFlushedCount;  // recordCount at the last flush
  int64_t lastConsoleFlush;   // wall-clock seconds
  double lastTime;            // -1e30 at creation
  int32_t written;            // doubles in the record region up to the end of the last record
  int32_t recordCount;
  int32_t fd;          // -1: no open file
  int32_t disabled;    // 1: no file, no records, no output evaluations
  int32_t headerSize;  // bytes before the first record
  int32_t nSaved;
  int32_t* saved;  // nVars flags
  int32_t nVars;
};

ResultsOutput* NewResultsOutput(int nVars);
// Prepares the output (flags, continuation or old final values) and creates the file.
void OpenResultsFile(GlobalSystem* system, double* startTime, double* y);
int ReadSavedVariableFlags(GlobalSystem* system);
// Reads the last full record of the old results file into v (and its time into
// *startTime in a continuation run); *ok = 1 on success.
void ReadContinuationValues(GlobalSystem* system, double* startTime, double* y, int* ok);
// Output evaluation of the model and, when it reported nothing, one record.
void KorOutputCall(GlobalSystem* system, double t, double* y, double* ydot, int* flag);
void WriteResultsRecord(GlobalSystem* system, double t);
int KORResOutputResultsSlave(GlobalSystem* system, double t);
void FlushResultsSlave(GlobalSystem* system);
void DiscardResultsSlave(GlobalSystem* system);
void CloseResultsFile(GlobalSystem* system);
// Closes the file and releases the writer with its buffers (null is accepted).
void ReleaseResultsOutput(ResultsOutput* results);

// An extra slave-process query of the output call, beside IsSlaveProcess (tests).
void SetSlaveProcessQuery(int (*query)());
