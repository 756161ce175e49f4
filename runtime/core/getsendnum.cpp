/*
 * Runs both ends of the pipe link between a master simulation and its slave programs. On the
 * master side a start builds two pipes, spawns the program and completes a handshake; after that
 * each exchange sends the inputs and then reads the outputs, through the descriptors held in
 * SlavePipes. The slave side mirrors this: handshake first, then receive and send in turn, with
 * the master's last flag and the report state kept in file-wide variables between the calls. As
 * the stream has no framing, both ends must move the same counts in the same order. Failed starts
 * and transfers print a message and leave through Stop.
 */
#include "getsendnum.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "discon.h"
#include "filenames.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormessage.h"
#include "korpath.h"
#include "korsystem.h"
#include "platform.h"
#include "properties.h"
#include "runflags.h"

namespace {

constexpr const char* kDescriptorFile = "KORfileind";

// The function a host installs under this name drains the captured output of a slave: it
// receives the read end of the capture pipe and the stream number (2 error, 1 output).
constexpr const char* kPipeReadingItem = "Activate_Pipe_Reading_Thread";
using PipeReadingFunction = void (*)(intptr_t handle, int stream);

// Set at the end of SlaveHandshake and not cleared afterwards, so it holds for the rest of the
// process.
int slaveFlag = 0;
int masterFlag = 0;    // the master's flag of the current exchange
// Starts each exchange as a copy of the master's flag, so a 3 from the previous exchange does not
// carry over.
int reportStatus = 0;  // 3 once a discontinuity was reported during a locating exchange

// An empty transfer succeeds without touching the descriptor, so the data pointer may be null when
// the count is zero.
bool ReadBytes(int fd, void* data, size_t bytes, int32_t pid) {
  return bytes == 0 || PlatformReadAll(fd, data, bytes, pid) == 0;
}
bool WriteBytes(int fd, const void* data, size_t bytes) {
  return bytes == 0 || PlatformWriteAll(fd, data, bytes) == 0;
}
// A negative count yields 0 bytes instead of a huge unsigned size, and the cast comes before the
// product so that it is computed in size_t: 3 doubles give 24, -1 gives 0.
size_t Bytes(int count, size_t size) { return count > 0 ? static_cast<size_t>(count) * size : 0; }

[[noreturn]] void Stop() { KorExit(1); }

// Run at the end of the program with the pid given at registration. A failure here is printed and
// nothing more, so the remaining shutdown goes on.
void TerminateSlaveAtEnd(int, int pid) {
  int result = PlatformTerminateChild(pid);
  if (result == -1)
    KorFprintf(stderr, "Could not kill the child %d\n", pid);
  else if (result == -2)
    KorFprintf(stderr, "CloseHandle failed\n");
}

// The descriptor file is deleted at the end of the run only when the start that registered
// the deletion wrote it: one left by another master in the same directory, or by an earlier
// run whose start failed, is not this run's to remove.
void DeleteDescriptorFileAtEnd(int, int written) {
  if (written) PlatformRemoveFile(kDescriptorFile);
}

// The path with its leading environment variable expanded (the path itself when there
// is nothing to expand).
std::string Expanded(const char* path) {
  // A pointer still null after the call selects the unexpanded path, and a null path becomes an
  // empty string. The text is copied before the buffer is freed.
  char* expanded = nullptr;
  ExpandEnvVarInPath(path, &expanded);
  std::string result = expanded ? expanded : (path ? path : "");
  std::free(expanded);
  return result;
}

void PrintHeader(const char* name, const int* instance) {
  KorFprintf(stderr, "\n\n%s instance %d\n", name, *instance);
}

// A failed start: the cause, then the program.
[[noreturn]] void StartFailed(const char* name, const int* instance, int error, const char* path) {
  PrintHeader(name, instance);
  // An error code outside this list gets no cause line, just the closing "Can't start" message.
  switch (error) {
    case E2BIG:
      KorFprintf(stderr, "Argument list exceeds 1024 bytes\n");
      break;
    case EINVAL:
      KorFprintf(stderr, "mode argument is invalid\n");
      break;
    case ENOENT:
      KorFprintf(stderr, "File or path is not found\n");
      break;
    case ENOEXEC:
    case EACCES:
      KorFprintf(stderr,
                 "Specified file is not executable or has invalid executable-file format\n");
      break;
    case ENOMEM:
      KorFprintf(stderr, "Not enough memory is available to execute new process\n");
      break;
    default:
      break;
  }
  KorFprintf(stderr, "Can't start %s\n\n", path);
  Stop();
}

// The entries point into the strings of the argument, so that vector must outlive the result and
// stay unchanged while it is used. The null at the end marks the end of the list for the spawn
// call.
std::vector<char*> ArgumentVector(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// The fields become -1 so that a number the system may hand out again is not mistaken for an open
// end of this link.
void CloseMasterEnds(SlavePipes* pipes) {
  PlatformCloseDescriptor(pipes->toSlaveWrite);
  PlatformCloseDescriptor(pipes->fromSlaveRead);
  pipes->toSlaveWrite = pipes->fromSlaveRead = -1;
}

void Handshake(const char* name, const int* instance, const char* shownPath, SlavePipes* pipes,
               int nReal, const double* reals, int nInt, const int* ints, int nInputs,
               int nOutputs) {
  // One read takes all four counts, although the slave writes them as four separate integers;
  // without framing the bytes are the same.
  int announced[4] = {0, 0, 0, 0};
  if (!ReadBytes(pipes->fromSlaveRead, announced, sizeof announced, pipes->pid)) {
    KorFprintf(stderr, "%s instance %d cannot read from pipe\nFatal\n\n", name, *instance);
    Stop();
  }
  const int own[4] = {nReal, nInt, nInputs, nOutputs};
  const char* const what[4] = {"real parameters", "integer parameters", "inputs", "outputs"};
  for (int k = 0; k < 4; ++k) {
    // The first mismatch ends the run, before any parameter is sent, because differing counts
    // would shift every later value in the stream. With 3 real parameters announced and 2 given
    // here, the message says the executable expects 3 and the instance 2.
    if (announced[k] == own[k]) continue;
    KorFprintf(stderr, "%s instance %d number of %s is wrong\nFatal\n", name, *instance, what[k]);
    KorFprintf(stderr, "Executable %s expects %d.\n%s instance %d expects %d\n\n", shownPath,
               announced[k], name, *instance, own[k]);
    Stop();
  }
  // Real parameters go first, as the slave reads them in that order. A count of zero sends
  // nothing, and the slave skips the matching read.
  if (!WriteBytes(pipes->toSlaveWrite, reals, Bytes(nReal, sizeof(double))) ||
      !WriteBytes(pipes->toSlaveWrite, ints, Bytes(nInt, sizeof(int)))) {
    KorFprintf(stderr, "%s instance %d cannot write to pipe\nFatal\n\n", name, *instance);
    Stop();
  }
  // Waiting for this integer keeps the master from starting exchanges before the slave has taken
  // in its parameters.
  int confirmation = 0;
  if (!ReadBytes(pipes->fromSlaveRead, &confirmation, sizeof confirmation, pipes->pid)) {
    KorFprintf(stderr, "%s instance %d cannot get confirmation from executable", name, *instance);
    KorFprintf(stderr, "\nFatal\n\n");
    Stop();
  }
}

// Both starts: path is the program, shownPath as the messages name it.
void StartSlave(const char* name, const int* instance, const std::string& path,
                const std::string& shownPath, SlavePipes* pipes, int nReal, const double* reals,
                int nInt, const int* ints, int nInputs, int nOutputs, const char* masterName) {
  // A null master name selects the descriptor file; any other, even an empty one, selects the
  // command line.
  const bool byFile = masterName == nullptr;
  if (!PlatformIsReadable(path.c_str())) {
    PrintHeader(name, instance);
    KorFprintf(stderr, "Executable file %s does not exist.\nFatal.\n\n", shownPath.c_str());
    Stop();
  }
  const char* batch = nullptr;
  // The extension is fetched before any pipe exists, so this failure has nothing to close.
  if (!byFile && isbatchrun()) {
    batch = GetBatchExtension();
    if (!batch) {
      KorFprintf(stderr, "Batch run has invalid extension. \n");
      Stop();
    }
  }
  int toSlave[2] = {-1, -1}, fromSlave[2] = {-1, -1};
  // The last argument matches the index of the slave's end: it reads from index 0 of the first
  // pipe and writes to index 1 of the second.
  if (PlatformCreateChildPipe(toSlave, 0) != 0 || PlatformCreateChildPipe(fromSlave, 1) != 0) {
    // When the second pipe fails, the first is already open and has to be closed here.
    for (int fd : {toSlave[0], toSlave[1]}) PlatformCloseDescriptor(fd);
    PrintHeader(name, instance);
    KorFprintf(stderr, "Can't establish pipe connection.\nFatal.\n\n");
    Stop();
  }
  pipes->toSlaveRead = toSlave[0];
  pipes->toSlaveWrite = toSlave[1];
  pipes->fromSlaveRead = fromSlave[0];
  pipes->fromSlaveWrite = fromSlave[1];
  pipes->pid = 0;
  // Used on a failed start and again after the spawn. If the master kept its copy of the slave's
  // write end, a read would not see end of file when the slave dies.
  auto closeSlaveEnds = [&] {
    PlatformCloseDescriptor(pipes->toSlaveRead);
    PlatformCloseDescriptor(pipes->fromSlaveWrite);
    pipes->toSlaveRead = pipes->fromSlaveWrite = -1;
  };

  std::vector<std::string> arguments{path};
  if (byFile) {
    // The file must be complete and closed before the spawn, since the slave may open it as soon
    // as it runs. The read descriptor is on the first line, the write descriptor on the second.
    FILE* file = std::fopen(kDescriptorFile, "w");
    if (!file) {
      closeSlaveEnds();
      CloseMasterEnds(pipes);
      PrintHeader(name, instance);
      KorFprintf(stderr, "Cannot open file KORFileint.\nFatal.\n\n");
      Stop();
    }
    std::fprintf(file, "%d\n%d\n", pipes->toSlaveRead, pipes->fromSlaveWrite);
    std::fflush(file);
    std::fclose(file);
  } else {
    // With descriptors 5 and 8 and batch extension "b1", the slave's arguments after its own path
    // are the master name, "5", "8", "-batch", "b1".
    arguments.push_back(masterName);
    arguments.push_back(std::to_string(pipes->toSlaveRead));
    arguments.push_back(std::to_string(pipes->fromSlaveWrite));
    if (batch) {
      arguments.push_back("-batch");
      arguments.push_back(batch);
    }
  }

  // The slave's error and standard output into capture pipes, when the host drains them.
  int capture[3] = {-1, -1, -1};
  GlobalSystem* system = GetGlobalSystem();
  auto drain = reinterpret_cast<PipeReadingFunction>(
      system ? GetNamedItemData(system, kPipeReadingItem, 0) : nullptr);
  if (drain) {
    // The stream number is also the index into capture, whose entry 0 stays unused. An entry left
    // at -1 means that stream is not captured.
    for (int stream : {2, 1}) {
      int fds[2] = {-1, -1};
      if (PlatformCreatePrivatePipe(fds) != 0) {
        KorFprintf(stderr,
                   stream == 2
                       ? "Failed to create a pipe to collect stderr from a slave subsystem.\n"
                       : "Failed to create a pipe to collect stdout from a slave subsystem.\n");
        // A missing capture pipe costs just the collected output of that stream; the slave is
        // still started.
        continue;
      }
      // The host gets the read end before the slave exists, so a reader can be in place before
      // output fills the pipe.
      drain(static_cast<intptr_t>(fds[0]), stream);
      capture[stream] = fds[1];
    }
  }

  std::vector<char*> argv = ArgumentVector(arguments);
  int32_t pid = 0;
  const int error = PlatformSpawn(path.c_str(), argv.data(), 0, capture[1], capture[2], &pid);
  // The master gives up its copies of the write ends so that the host's reader can reach end of
  // file once the slave has exited.
  PlatformCloseDescriptor(capture[1]);
  PlatformCloseDescriptor(capture[2]);
  closeSlaveEnds();
  if (error != 0) {
    CloseMasterEnds(pipes);
    StartFailed(name, instance, error, shownPath.c_str());
  }
  pipes->pid = pid;
  KorFprintf(stdout, byFile ? "Child is %d\n" : "Child is %d.\n", pid);
  // Registered before the handshake, because a failed handshake stops the run while the slave is
  // already alive.
  KorInstallAtEnd(TerminateSlaveAtEnd, pid);
  KorInstallAtEnd(DeleteDescriptorFileAtEnd, byFile ? 1 : 0);
  Handshake(name, instance, shownPath.c_str(), pipes, nReal, reals, nInt, ints, nInputs, nOutputs);
}

// what: "read real numbers from", "write integer numbers to", ...
void SlaveTransferFailed(const char* what) {
  KorFprintf(stderr, "\n\nCannot %s pipe.\nFatal.\n", what);
  Stop();
}

// The integer reader of the slave side, watching the writing process when it is known.
void ReadIntegers(int descriptor, int count, int* values, int32_t pid) {
  if (!ReadBytes(descriptor, values, Bytes(count, sizeof(int)), pid))
    SlaveTransferFailed("read integer numbers from");
}

}  // namespace

// ---- Master side ------------------------------------------------------------------------

void StartSlaveByFile(const char* name, const int* instance, const char* path, SlavePipes* pipes,
                      int nReal, const double* reals, int nInt, const int* ints, int nInputs,
                      int nOutputs) {
  // The expanded path is used to start the program, while messages show the path as the caller
  // wrote it.
  const std::string program = Expanded(path);
  StartSlave(name, instance, program, path ? path : "", pipes, nReal, reals, nInt, ints, nInputs,
             nOutputs, nullptr);
}

void StartSlaveExecutable(const char* name, const int* instance, const char* path,
                          SlavePipes* pipes, int nReal, const double* reals, int nInt,
                          const int* ints, int nInputs, int nOutputs, const char* masterName) {
  // Everything up to the last '/' is dropped: path "models/pump" with master "plant" gives
  // "plant.slaves_dir/pump_.exe".
  std::string executable = path ? path : "";
  size_t slash = executable.rfind('/');
  if (slash != std::string::npos) executable = executable.substr(slash + 1);
  const std::string program =
      std::string(masterName ? masterName : "") + ".slaves_dir/" + executable + "_.exe";
  // A null master name is passed on as an empty string, since null would switch StartSlave to the
  // descriptor file.
  StartSlave(name, instance, program, program, pipes, nReal, reals, nInt, ints, nInputs, nOutputs,
             masterName ? masterName : "");
}

void SendSlaveInputs(const char* name, const int* instance, const SlavePipes* pipes, int nInputs,
                     const double* inputs, const int* disconFlag) {
  if (!WriteBytes(pipes->toSlaveWrite, inputs, Bytes(nInputs, sizeof(double)))) {
    KorFprintf(stderr, "%s instance %d cannot write inputs to pipe\n", name, *instance);
    Stop();
  }
  if (!WriteBytes(pipes->toSlaveWrite, disconFlag, sizeof(int))) {
    KorFprintf(stderr, "%s instance %d cannot write discontinuity variable to pipe\n", name,
               *instance);
    Stop();
  }
}

// The command precedes the inputs so that the slave can tell a further step from other requests
// before it reads any values.
void SendSlaveStepInputs(const char* name, const int* instance, const SlavePipes* pipes,
                         int nInputs, const double* inputs, const int* disconFlag) {
  const int command = 1;
  if (!WriteBytes(pipes->toSlaveWrite, &command, sizeof command)) {
    KorFprintf(stderr, "%s instance %d cannot write inputs to pipe\n", name, *instance);
    Stop();
  }
  SendSlaveInputs(name, instance, pipes, nInputs, inputs, disconFlag);
}

// The notice is read together with the outputs even when it is 0; left in the pipe, it would be
// taken for the start of the next message.
void ReceiveSlaveOutputs(const char* name, const int* instance, const SlavePipes* pipes,
                         int nOutputs, double* outputs) {
  int notice = 0;
  if (!ReadBytes(pipes->fromSlaveRead, outputs, Bytes(nOutputs, sizeof(double)), pipes->pid) ||
      !ReadBytes(pipes->fromSlaveRead, &notice, sizeof notice, pipes->pid)) {
    KorFprintf(stderr, "%s instance %d cannot read output from pipe\n", name, *instance);
    Stop();
  }
  ReportDiscontinuity(&notice);
}

void ReceiveSlaveStepOutputs(const char* name, const int* instance, const SlavePipes* pipes,
                             int nOutputs, double* outputs) {
  int status = 0;
  if (!ReadBytes(pipes->fromSlaveRead, &status, sizeof status, pipes->pid)) {
    KorFprintf(stderr, "%s instance %d cannot read output from pipe\n", name, *instance);
    Stop();
  }
  // No outputs follow a status of 0, so reading on would wait for values that do not come. Any
  // other status continues with the outputs.
  if (status == 0) {
    KorFprintf(stderr, "Slave associated with %s instance %d has stopped running.\n", name,
               *instance);
    KorFprintf(stdout, "Slave associated with %s instance %d has stopped running.\n", name,
               *instance);
    Stop();
  }
  ReceiveSlaveOutputs(name, instance, pipes, nOutputs, outputs);
}

void ExchangeSlaveValues(const char* name, const int* instance, const SlavePipes* pipes,
                         int nInputs, const double* inputs, int nOutputs, double* outputs,
                         const int* disconFlag) {
  // The inputs must leave first: the slave answers after receiving them, so the reverse order
  // would have both sides waiting.
  SendSlaveInputs(name, instance, pipes, nInputs, inputs, disconFlag);
  ReceiveSlaveOutputs(name, instance, pipes, nOutputs, outputs);
}

void ProcessSlaveAtEnd(const char* name, const int* instance, const SlavePipes* pipes, int nOutputs,
                       double* outputs) {
  int status = 0;
  // A short read here still stops the run through SlaveTransferFailed; it is the reported status
  // that does not.
  ReadIntegers(pipes->fromSlaveRead, 1, &status, pipes->pid);
  // The outputs and notice must be consumed before the success value, which follows them in the
  // pipe. A status other than 1 or 0, such as 2 for finished, needs no action.
  if (status == 1) {
    ReceiveSlaveOutputs(name, instance, pipes, nOutputs, outputs);
    int success = 0;
    ReadIntegers(pipes->fromSlaveRead, 1, &success, pipes->pid);
    if (success == 0)
      KorFprintf(stdout, "ProcessSlaveAtEnd: Slave did not terminate successfully.\n");
  } else if (status == 0) {
    KorFprintf(stderr,
               "ProcessSlaveAtEnd: Slave associated with %s instance %d has stopped running.\nA "
               "continuation run might not be possible.\n",
               name, *instance);
  }
}

void RunChildProgram(const char* name, const int* instance, const char* path,
                     const char* const* argv, int searchPath) {
  const std::string program = Expanded(path);
  // The check is skipped for a PATH lookup, where the bare name need not exist in the working
  // directory.
  if (searchPath == 0 && !PlatformIsReadable(program.c_str())) {
    PrintHeader(name, instance);
    KorFprintf(stderr, "File '%s' does not exist or is not an executable.\nFatal.\n\n",
               path ? path : "");
    Stop();
  }
  std::vector<std::string> arguments;
  // A given argv is used whole, its first entry included, and is copied because the spawn takes
  // writable strings.
  if (argv)
    for (const char* const* a = argv; *a; ++a) arguments.emplace_back(*a);
  else
    arguments.push_back(program);
  std::vector<char*> vector = ArgumentVector(arguments);
  int32_t pid = 0;
  const int error = PlatformSpawn(program.c_str(), vector.data(), searchPath, -1, -1, &pid);
  if (error != 0) StartFailed(name, instance, error, path ? path : "");
  PlatformWaitChild(pid);
  KorFprintf(stdout, "Child is %d\n", pid);
  KorInstallAtEnd(DeleteDescriptorFileAtEnd, 0);
}

void RunChildProgramOnPath(const char* name, const int* instance, const char* path,
                           const char* const* argv) {
  RunChildProgram(name, instance, path, argv, 1);
}

void RunChildProgramChecked(const char* name, const int* instance, const char* path,
                            const char* const* argv) {
  RunChildProgram(name, instance, path, argv, 0);
}

// ---- Slave side -----------------------------------------------------------------------

void GetSlavePipeDescriptors(int descriptors[2]) {
  FILE* file = std::fopen(kDescriptorFile, "r");
  if (!file) {
    KorFprintf(stderr, "\n\nCannot open file KORfilind\n");
    KorFprintf(stderr, "Fatal\n\n");
    Stop();
  }
  // Both numbers are needed: a file holding "5" and "8" gives read descriptor 5 and write
  // descriptor 8, while one number alone ends the run.
  const int read = std::fscanf(file, "%d\n%d\n", &descriptors[0], &descriptors[1]);
  std::fclose(file);
  if (read < 2) {
    KorFprintf(stderr, "\n\nCannot read file numbers from KORfilind\n");
    KorFprintf(stderr, "Fatal\n\n");
    Stop();
  }
}

void SlaveHandshake(int descriptors[2], const int* nReal, double* reals, const int* nInt, int* ints,
                    const int* nInputs, const int* nOutputs) {
  const int one = 1;
  // The order of this list is the order in which the master compares the counts.
  for (const int* count : {nReal, nInt, nInputs, nOutputs})
    WritePipeIntegers(&descriptors[1], &one, count);
  if (*nReal > 0) ReadPipeReals(&descriptors[0], nReal, reals);
  if (*nInt > 0) ReadPipeIntegers(&descriptors[0], nInt, ints);
  SendSlaveConfirmation(&descriptors[1]);
  // Reached after all transfers have succeeded, since a failed one stops the program earlier.
  slaveFlag = 1;
}

void InitSlaveLink(int descriptors[2], const int* nReal, double* reals, const int* nInt, int* ints,
                   const int* nInputs, const int* nOutputs) {
  GetSlavePipeDescriptors(descriptors);
  SlaveHandshake(descriptors, nReal, reals, nInt, ints, nInputs, nOutputs);
}

void SendSlaveConfirmation(const int* descriptor) {
  const int one = 1;
  // The same variable serves as the count and as the value sent.
  WritePipeIntegers(descriptor, &one, &one);
}

int SlaveReceiveInputs(const int* readDescriptor, const int* n, double* inputs, int* flag) {
  const int one = 1;
  ReadPipeReals(readDescriptor, n, inputs);
  ReadPipeIntegers(readDescriptor, &one, flag);
  // Both are set anew for the exchange. With flag 2, reportStatus is 2 until a reported change
  // makes it 3.
  masterFlag = *flag;
  reportStatus = *flag;
  return *flag;
}

void SlaveSendOutputs(const int* writeDescriptor, const int* n, const double* outputs) {
  const int one = 1;
  // Flag 2 followed by a reported change gives 1; flag 2 without one gives 0, and so does any
  // other flag.
  const int notice = (masterFlag == 2 && reportStatus == 3) ? 1 : 0;
  WritePipeReals(writeDescriptor, n, outputs);
  WritePipeIntegers(writeDescriptor, &one, &notice);
}

void SlaveReportDiscontinuity(const int* changed) {
  // A later call with 0 does not withdraw a change already reported in this exchange.
  if (masterFlag == 2 && *changed != 0) reportStatus = 3;
}

int IsSlaveProcess() { return slaveFlag; }

void ReadPipeReals(const int* descriptor, const int* count, double* values) {
  // The pid of 0 means no writing process is named to watch, unlike the master's reads, which pass
  // the slave's pid.
  if (!ReadBytes(*descriptor, values, Bytes(*count, sizeof(double)), 0))
    SlaveTransferFailed("read real numbers from");
}

void WritePipeReals(const int* descriptor, const int* count, const double* values) {
  if (!WriteBytes(*descriptor, values, Bytes(*count, sizeof(double))))
    SlaveTransferFailed("write real numbers to");
}

void ReadPipeIntegers(const int* descriptor, const int* count, int* values) {
  ReadIntegers(*descriptor, *count, values, 0);
}

void WritePipeIntegers(const int* descriptor, const int* count, const int* values) {
  if (!WriteBytes(*descriptor, values, Bytes(*count, sizeof(int))))
    SlaveTransferFailed("write integer numbers to");
}
