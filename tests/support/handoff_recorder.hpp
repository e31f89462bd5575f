#pragma once

#include <string>
#include <vector>

// Writes <dir>/recorder.sh, a /bin/sh script meant for COMSPEC, and returns
// its path. Each call appends one record of its arguments to
// <dir>/handoff.log: a line "argc=<count>", then for each argument a line
// "len=<bytes>" and the argument framed as "[<argument>]" on its own line.
// With runCommand it then runs the arguments through /bin/sh (so
// `-c "<command>"` really executes), else it exits 0.
std::string WriteRecorderShell(const std::string& dir, bool runCommand = false);

// The same recorder (exiting 0), that also records what each call found of
// its own process: the SigIgn and SigBlk lines of /proc/PID/status as
// "SigIgn: <hex> SigBlk: <hex> ", read before any other command runs, and
// the files its open descriptors name, one a line.
std::string WriteProcessRecorderShell(const std::string& dir);

struct RecordedStart {
    std::vector<std::string> args;
    std::string signals;  // empty unless the process recorder made the call
    std::string fds;
};

// Every recorded call, oldest first; none without a log.
std::vector<RecordedStart> ReadRecordedStarts(const std::string& dir);

// The arguments of every recorded call, oldest first; none without a log.
std::vector<std::vector<std::string>> ReadRecordedCalls(const std::string& dir);

// The argument after "-c" of the last recorded call; empty when the recorder
// never ran or got no "-c".
std::string ReadRecordedCommand(const std::string& dir);
