/*
 * Gives each test its own directory and recorder, and runs the tool on pipes within them. Run with
 * a list of arguments only builds the options and hands them to the other Run, which fills in what
 * the caller left open and expects a normal end with code 0. TerminalReplyTest needs the base
 * SetUp first, since its reply and options use dir and recorder.
 */
#include "program/program_fixture.hpp"

#include "support/pty_runner.hpp"

std::string Normalized(std::string screen) {
    // The search goes on from the erased spot, so each line end loses one CR: CR CR LF becomes CR
    // LF, and CR CR CR LF keeps two.
    for (auto at = screen.find("\r\r\n"); at != std::string::npos; at = screen.find("\r\r\n", at)) {
        screen.erase(at, 1);
    }
    return screen;
}

std::string VenloxBinary() {
    return VENLOX_BINARY;
}

void ProgramTest::SetUp() {
    dir = MakeTempDir();
    recorder = WriteRecorderShell(dir);
}

void ProgramTest::TearDown() {
    RemoveTree(dir);
}

void TerminalReplyTest::SetUp() {
    ProgramTest::SetUp();
    reply = ReplyWithBody({"Hello,", "", "see you."});
    WriteFileBytes(Path("reply.msg"), reply);
    options = TerminalOptions({VenloxBinary(), "reply.msg", "edit"}, dir, recorder);
}

RunResult ProgramTest::Run(const std::vector<std::string>& args, const std::string& keys) {
    RunOptions options;
    options.argv = {VenloxBinary()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdinData = keys;
    return Run(options);
}

RunResult ProgramTest::Run(RunOptions options) {
    if (options.cwd.empty()) options.cwd = dir;
    bool comspecGiven = false;
    for (const auto& [name, value] : options.setEnv) comspecGiven |= name == "COMSPEC";
    // A COMSPEC from the caller wins, even an empty one.
    if (!comspecGiven) options.setEnv.emplace_back("COMSPEC", recorder);
    RunResult result = RunPiped(options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited) << "ended by signal " << result.termSignal;
    EXPECT_EQ(result.exitCode, 0);
    return result;
}
