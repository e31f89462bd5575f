#pragma once

// What the fault tests share: one fresh reply, the screens it leads to, and
// the checks every fault must pass (old reply intact, nothing left beside it).

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program/program_fixture.hpp"

// The sanitizer build: its shadow memory needs more address space than any
// limit a test sets.
#if defined(__SANITIZE_ADDRESS__)
#define VENLOX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VENLOX_SANITIZED 1
#endif
#endif

inline const std::vector<std::string> kFaultBody = {"Hi Sam,", "", "the meeting moved.", "",
                                                    "Jane"};

// The reply of kFaultBody as the mail reader writes it, and its quoted form.
std::string FaultReply();
std::string QuotedFaultReply();

// A body of `count` numbered lines, every `emptyEvery`-th of them empty (0:
// none), large enough at some ten thousand lines to be mapped, not copied.
std::vector<std::string> NumberedBody(int count, int emptyEvery = 0);

// Everything a pipe shows up to and including the prompt field for a fresh
// reply with the sender and subject of ReplyWithBody.
std::string FreshScreen(const std::string& replyShown, const std::string& editorShown,
                        long size, long bodyLines);

// The failure route's screen for a numbered failure.
std::string ErrorScreen(int code);

// Names in `dir` that the rewrite gives its temporary files.
std::vector<std::string> TemporaryFiles(const std::string& dir);

// A copy of the tool in `dir`, for runs as a user who may not reach the build
// tree.
std::string CopyToolInto(const std::string& dir);

// The program of that name in the system's own directories; empty when none.
std::string InstalledProgram(const std::string& name);

// The processors this test may run on, by number.
std::vector<int> ProcessorsAllowed();

// The user to drop to when running as root: nothing when not root (the test
// then runs as itself), and a skip reason when root has nobody to become.
struct DropPlan {
    std::optional<std::pair<uid_t, gid_t>> user;
    std::string skipReason;
};
DropPlan PlanUnprivilegedRun();

// Hands `dir` (made searchable) to the user and sets the run to drop to it.
void RunAs(const DropPlan& plan, const std::string& dir, RunOptions& options);
