#include "program/fault_fixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

std::string FaultReply() {
    return ReplyWithBody(kFaultBody);
}

std::string QuotedFaultReply() {
    return QuotedForm(kFaultBody, 2, "40");
}

std::string QuotedForm(const std::vector<std::string>& body, long emptyLines,
                       const std::string& share) {
    std::vector<std::string> lines = {
        kQuoteMarker + " Quoting A Message From Jane Public (Meeting notes)",
        kLead + "Whose Message Was " + std::to_string(body.size()) + " Lines Long With " +
            std::to_string(emptyLines) + " Empty Lines - [" + share + "%]",
        " \xC9" + std::string(15, '\xCD') + "\xBB"};
    for (const std::string& line : body) lines.push_back("\xDE\xB1\xDD" + line);
    lines.push_back(" \xC8" + std::string(15, '\xCD') + "\xBC");
    return CrLfLines(lines);
}

std::string FreshScreen(const std::string& replyShown, const std::string& editorShown,
                        long size, long bodyLines) {
    return SummaryScreen(replyShown, editorShown, size) + kLead + "Num / Lines \x10 [" +
           std::to_string(bodyLines) + "]\r\n" + kLead + "    Subject \x10 Meeting notes\r\n" +
           kLead + "       From \x10 Jane Public\r\n" + kPromptField;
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
    if (!plan.user) return;
    chmod(dir.c_str(), 0755);
    ChownTree(dir, plan.user->first, plan.user->second);
    options.uid = plan.user->first;
    options.gid = plan.user->second;
}
