#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RunOptions {
    std::vector<std::string> argv;  // argv[0] is the program; looked up in the child's PATH when it has no '/'
    std::string stdinData;
    bool stdinClosed = false;   // the child's fd 0 is closed at exec
    bool stdoutClosed = false;  // the child's fd 1 is closed at exec
    bool stderrClosed = false;  // the child's fd 2 is closed at exec
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    std::string cwd;
    std::optional<rlim_t> fileSizeLimit;     // bytes, soft and hard
    std::optional<rlim_t> openFilesLimit;    // descriptors, soft and hard
    std::optional<rlim_t> addressSpaceLimit; // bytes, soft and hard
    std::vector<int> ignoredSignals;  // ignored in the child at exec, as nohup leaves SIGHUP
    std::vector<int> blockedSignals;  // in the child's signal mask at exec
    std::optional<uid_t> uid;  // privileges are dropped in the child: setgroups, setgid, setuid
    std::optional<gid_t> gid;
    bool traced = false;  // the child asks to be traced by its parent, and stops at its exec
    int timeoutMs = 20000;
};

struct RunResult {
    std::string out;
    std::string err;
    bool exited = false;
    int exitCode = -1;
    int termSignal = 0;
    bool timedOut = false;
};

// Runs the program with pipes on fd 0/1/2, feeds stdinData then closes the
// child's stdin, and collects stdout and stderr until the child ends. The
// child runs in its own process group; when it exits, anything left in that
// group is killed, and on timeout the whole group gets SIGKILL.
// SIGPIPE is ignored in the calling process from the first call on.
// Throws std::runtime_error when the program cannot be started.
RunResult RunPiped(const RunOptions& options);
