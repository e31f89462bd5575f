/*
 * Builds the data the fault tests compare against and prepares the runs they start. The expected
 * replies and screens are composed from shared helpers and constants, so a test states only what
 * differs. For a run without root, PlanUnprivilegedRun picks the user and RunAs applies that plan
 * to the directory and the run options.
 */
#include "program/fault_fixture.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

std::string FaultReply() {
    return ReplyWithBody(kFaultBody);
}

std::string QuotedFaultReply() {
    // Two of the five body lines are empty, and 2 of 5 is 40 percent; changing kFaultBody means
    // changing both numbers.
    return QuotedForm(kFaultBody, 2, "40");
}

std::vector<std::string> NumberedBody(int count, int emptyEvery) {
    std::vector<std::string> body;
    for (int i = 0; i < count; ++i) {
        const bool empty = emptyEvery > 0 && i % emptyEvery == 0;
        body.push_back(empty ? "" : "line " + std::to_string(i) + " of a long message");
    }
    return body;
}

std::string FreshScreen(const std::string& replyShown, const std::string& editorShown,
                        long size, long bodyLines) {
    return FreshSummary(replyShown, editorShown, size, bodyLines) + kPromptField;
}

std::string ErrorScreen(int code) {
    return kOpening + kLead + "Error \x10 [" + std::to_string(code) + "]\r\n" + kUsageLine;
}

std::vector<std::string> TemporaryFiles(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : ListDir(dir)) {
        if (name.starts_with("venlox-") && name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
}

std::string CopyToolInto(const std::string& dir) {
    const std::string copy = dir + "/venlox";
    WriteFileBytes(copy, ReadFileBytes(VenloxBinary()), 0755);
    return copy;
}

DropPlan PlanUnprivilegedRun() {
    DropPlan plan;
    if (geteuid() != 0) return plan;
    plan.user = UnprivilegedUser();
    if (!plan.user) plan.skipReason = "running as root with no unprivileged user to become";
    return plan;
}

void RunAs(const DropPlan& plan, const std::string& dir, RunOptions& options) {
    // Without a user the directory and the options stay as they were.
    if (!plan.user) return;
    chmod(dir.c_str(), 0755);
    ChownTree(dir, plan.user->first, plan.user->second);
    options.uid = plan.user->first;
    options.gid = plan.user->second;
}

std::string InstalledProgram(const std::string& name) {
    for (const char* directory : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string path = directory + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

std::vector<int> ProcessorsAllowed() {
    std::vector<int> processors;
    cpu_set_t allowed;
    // A failed query gives an empty list.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return processors;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &allowed)) processors.push_back(processor);
    }
    return processors;
}
