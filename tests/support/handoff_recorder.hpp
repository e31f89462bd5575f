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

// The arguments of every recorded call, oldest first; none without a log.
std::vector<std::vector<std::string>> ReadRecordedCalls(const std::string& dir);

// The argument after "-c" of the last recorded call; empty when the recorder
// never ran or got no "-c".
std::string ReadRecordedCommand(const std::string& dir);
