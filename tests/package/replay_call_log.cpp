// The call log of a master command's replay (master_replay.h), in the lines of call_log.h, to
// compare with the log of the same command run by the real master through call_log_proxy:
//   replay_call_log '<fmusim or fmpy command line>' <log file>
// Exit status 0 when the replay finished, 1 when it did not (the failure on the standard error),
// 2 for a command line the replay does not take.
#include <cstdio>
#include <fstream>

#include "master_replay.h"
#include "readme_text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: replay_call_log '<master command>' <log file>\n");
    return 2;
  }
  const readme::MasterRun run = readme::ParseMasterCommand(argv[1]);
  if (!run.error.empty()) {
    std::fprintf(stderr, "replay_call_log: %s\n", run.error.c_str());
    return 2;
  }
  const readme::Replay replay = readme::ReplayCommand(run, {});
  std::ofstream log(argv[2], std::ios::binary);
  log << replay.callLog;
  if (!log.flush()) {
    std::fprintf(stderr, "replay_call_log: cannot write %s\n", argv[2]);
    return 1;
  }
  if (!replay.finished) {
    std::fprintf(stderr, "%s", replay.failure.c_str());
    return 1;
  }
  return 0;
}
