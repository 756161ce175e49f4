// Slave executables: part of a model runs in a separate simulation program, the slave,
// that exchanges parameters, inputs, outputs and discontinuity notices with the master
// over two anonymous pipes. Both ends live here, and the start of plain child programs.
//
// Wire format: raw native values without framing, a real an 8-byte double, an integer a
// 4-byte int, arrays as consecutive values; every transfer moves exactly its bytes.
//
//   handshake  slave -> master   int nReal, nInt, nInputs, nOutputs
//              master -> slave   double[nReal] (nReal > 0), int[nInt] (nInt > 0)
//              slave -> master   int confirmation (1)
//   step       master -> slave   int command 1                 (step variant only)
//   exchange   master -> slave   double[nInputs], int master's discontinuity flag
//   step       slave -> master   int status (0: the slave has stopped)  (step variant)
//   exchange   slave -> master   double[nOutputs], int discontinuity notice (1 or 0)
//   end        slave -> master   int 2 finished; 1 final outputs and notice follow, then
//                                an int success (0 failure); 0 stopped
//
// Every refused start and every short transfer prints its message and stops the run
// with KorExit(1), back to the caller's guard: a slave that dies or breaks off a message
// is an error of the run, never a hang or a signal. The pipes the master keeps are not
// inherited by other programs it starts, and it closes its copies of the slave's ends.
#pragma once

#include <cstdint>

// The descriptors of the two pipes as the master holds them, and the slave's process.
struct SlavePipes {
  int toSlaveRead;     // inherited by the slave
  int toSlaveWrite;    // the master's
  int fromSlaveRead;   // the master's
  int fromSlaveWrite;  // inherited by the slave
  int32_t pid;         // the slave process, 0 before the start
};

// ---- Master side (name and instance name the submodel in the messages) --------------

// The slave given by path (environment variables expanded), with the descriptors in the
// file "KORfileind" of the working directory, then the handshake.
void StartSlaveByFile(const char* name, const int* instance, const char* path, SlavePipes* pipes,
                      int nReal, const double* reals, int nInt, const int* ints, int nInputs,
                      int nOutputs);
// The slave "<masterName>.slaves_dir/<base name of path>_.exe" with the descriptors on its
// command line (and "-batch" with the batch extension in a batch run), then the handshake.
void StartSlaveExecutable(const char* name, const int* instance, const char* path,
                          SlavePipes* pipes, int nReal, const double* reals, int nInt,
                          const int* ints, int nInputs, int nOutputs, const char* masterName);
void SendSlaveInputs(const char* name, const int* instance, const SlavePipes* pipes, int nInputs,
                     const double* inputs, const int* disconFlag);
// The command 1, then the inputs.
void SendSlaveStepInputs(const char* name, const int* instance, const SlavePipes* pipes,
                         int nInputs, const double* inputs, const int* disconFlag);
// The outputs and the slave's notice, which is reported as a discontinuity.
void ReceiveSlaveOutputs(const char* name, const int* instance, const SlavePipes* pipes,
                         int nOutputs, double* outputs);
// The slave's status first (0 is fatal), then the outputs.
void ReceiveSlaveStepOutputs(const char* name, const int* instance, const SlavePipes* pipes,
                             int nOutputs, double* outputs);
void ExchangeSlaveValues(const char* name, const int* instance, const SlavePipes* pipes,
                         int nInputs, const double* inputs, int nOutputs, double* outputs,
                         const int* disconFlag);
// The slave's final message at the end of the run; the run goes on whatever it says.
void ProcessSlaveAtEnd(const char* name, const int* instance, const SlavePipes* pipes, int nOutputs,
                       double* outputs);
// Starts a plain program (argv null-terminated, or null for the path alone), looked up on
// PATH with searchPath 1, and waits for it to end.
void RunChildProgram(const char* name, const int* instance, const char* path,
                     const char* const* argv, int searchPath);
void RunChildProgramOnPath(const char* name, const int* instance, const char* path,
                           const char* const* argv);
void RunChildProgramChecked(const char* name, const int* instance, const char* path,
                            const char* const* argv);

// ---- Slave side ---------------------------------------------------------------------

// The read and the write descriptor from "KORfileind".
void GetSlavePipeDescriptors(int descriptors[2]);
// The slave's half of the handshake over descriptors (read, write); marks the process as
// a slave.
void SlaveHandshake(int descriptors[2], const int* nReal, double* reals, const int* nInt, int* ints,
                    const int* nInputs, const int* nOutputs);
void InitSlaveLink(int descriptors[2], const int* nReal, double* reals, const int* nInt, int* ints,
                   const int* nInputs, const int* nOutputs);
void SendSlaveConfirmation(const int* descriptor);
// The inputs and the master's flag, which is kept and returned.
int SlaveReceiveInputs(const int* readDescriptor, const int* n, double* inputs, int* masterFlag);
// The outputs and the notice: 1 when a discontinuity was reported during the master's
// locating evaluation (flag 2), else 0.
void SlaveSendOutputs(const int* writeDescriptor, const int* n, const double* outputs);
void SlaveReportDiscontinuity(const int* changed);
// 1 after a successful slave handshake.
int IsSlaveProcess();

void ReadPipeReals(const int* descriptor, const int* count, double* values);
void WritePipeReals(const int* descriptor, const int* count, const double* values);
void ReadPipeIntegers(const int* descriptor, const int* count, int* values);
void WritePipeIntegers(const int* descriptor, const int* count, const int* values);
