// A command interpreter that cannot be started, on every road that ends by
// handing the reply to the editor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "program/fault_fixture.hpp"

namespace {

const std::string kEditingLine = "\xDE\xB2  Editing Ventriloxed Message...\r\n";

class FaultInterpreter : public ProgramTest {
protected:
    // Puts the tool's path before `args`, gives it `keys` as standard input and points COMSPEC at
    // `comspec`, the one setting that differs between these tests.
    RunResult RunWithInterpreter(const std::string& comspec, const std::vector<std::string>& args,
                                 const std::string& keys) {
        RunOptions options;
        options.argv = {VenloxBinary()};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.stdinData = keys;
        options.setEnv = {{"COMSPEC", comspec}};
        return Run(options);
    }
};

// The one-line description of a failure that came while the run was already
// failing: after a line end, one line naming the code, and nothing more.
void ExpectUntrappedFailureLine(const std::string& rest, int code) {
    ASSERT_TRUE(rest.starts_with("\r\n")) << rest;
    const std::string line = rest.substr(2);
    ASSERT_TRUE(line.ends_with("\r\n")) << rest;
    // The line still carries its own CR LF, so the first line-end byte must be the second to last:
    // in a nine-byte line, index 7.
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << "more than one line: " << rest;
    const std::string number = std::to_string(code);
    const auto at = line.find(number);
    ASSERT_NE(at, std::string::npos) << line;
    // The digits on both sides are checked so that 5 is not accepted as part of 15 or 53. Only the
    // first match counts, and the CR LF at the end keeps the index after it within the line.
    EXPECT_FALSE(at > 0 && std::isdigit(static_cast<unsigned char>(line[at - 1]))) << line;
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(line[at + number.size()]))) << line;
}

TEST_F(FaultInterpreter, AfterTheRewriteTheQuotedReplyStaysAndCode5IsShown) {
    WriteFileBytes(Path("reply.msg"), FaultReply());
    // Nothing creates no-shell, so the hand-off fails only after the answer y has led to the
    // rewrite.
    const RunResult result = RunWithInterpreter(Path("no-shell"), {"reply.msg", "edit"}, "y");
    // The screen shows the size from before the rewrite, so it is taken from the old reply and not
    // from the file afterwards.
    const long size = static_cast<long>(FaultReply().size());
    EXPECT_EQ(result.out,
              FreshScreen("REPLY.MSG ", "EDIT", size, 5) + "Yes\xDE\r\n" + ErrorScreen(5));
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), QuotedFaultReply());
    // Comparing the whole listing also proves that no temporary file or backup remains.
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"recorder.sh", "reply.msg"}));
}

TEST_F(FaultInterpreter, AProcessedReplyShowsCode5AfterTheEditingLine) {
    const std::string quoted = QuotedFaultReply();
    WriteFileBytes(Path("reply.msg"), quoted);
    // No keys are given because an already quoted reply brings no question: the expected screen
    // goes from the summary straight to the editing line.
    const RunResult result = RunWithInterpreter(Path("no-shell"), {"reply.msg", "edit"}, "");
    EXPECT_EQ(result.out, SummaryScreen("REPLY.MSG ", "EDIT", static_cast<long>(quoted.size())) +
                              kEditingLine + ErrorScreen(5));
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), quoted);
}

// The missing reply's hand-off is already the failure route's: its failure
// is not trapped again.
TEST_F(FaultInterpreter, AMissingReplyEndsWithTheUntrappedFailure) {
    const RunResult result = RunWithInterpreter(Path("no-shell"), {"new.msg", "edit"}, "");
    ASSERT_TRUE(result.out.starts_with(kOpening)) << result.out;
    ExpectUntrappedFailureLine(result.out.substr(kOpening.size()), 5);
    // The failed run must not have created new.msg either.
    EXPECT_EQ(ListDir(dir), std::vector<std::string>{"recorder.sh"});
}

// `make` puts something at the path that exists by name but cannot be started as an interpreter.
// It is a plain function pointer, so the lambdas given for it cannot capture anything.
struct InterpreterCase {
    const char* name;
    void (*make)(const std::string& path);
};

class FaultInterpreterKinds : public FaultInterpreter,
                              public ::testing::WithParamInterface<InterpreterCase> {};

TEST_P(FaultInterpreterKinds, NothingThatCanRunShowsCode5) {
    const std::string reply = FaultReply();
    WriteFileBytes(Path("reply.msg"), reply);
    GetParam().make(Path("shell"));
    // The answer n leaves the reply unquoted, so the code 5 screen follows the No and the file
    // must still equal the old reply.
    const RunResult result = RunWithInterpreter(Path("shell"), {"reply.msg", "edit"}, "n");
    EXPECT_EQ(result.out, FreshScreen("REPLY.MSG ", "EDIT", static_cast<long>(reply.size()), 5) +
                              "No\xDE" + ErrorScreen(5));
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), reply);
}

// The kinds differ in what stands in the way: a directory, a script without its execute bit, an
// executable file of no valid format, and a link to nothing. The literal after \x7f is split
// because E is a hex digit and would otherwise be read into the escape.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultInterpreterKinds,
    ::testing::Values(
        InterpreterCase{"Directory", [](const std::string& path) { mkdir(path.c_str(), 0755); }},
        InterpreterCase{"NotExecutable",
                        [](const std::string& path) { WriteFileBytes(path, "#!/bin/sh\n", 0644); }},
        InterpreterCase{"NoProgramFormat",
                        [](const std::string& path) { WriteFileBytes(path, "\x7f" "ELF?", 0755); }},
        InterpreterCase{"DanglingLink",
                        [](const std::string& path) {
                            // The target is relative to the link's own directory, where no file
                            // named gone is made.
                            ASSERT_EQ(symlink("gone", path.c_str()), 0);
                        }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
