#include "program/program_fixture.hpp"

std::string CrLfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string ReplyWithBody(const std::vector<std::string>& body, const std::string& sender,
                          const std::string& subject) {
    std::vector<std::string> lines = {"Area: FRIENDLY CHAT", "Date: 12-21-26  19:04",
                                      "Msg#: 1234 of 1290",   "From: " + sender,
                                      "  To: Sam Reader",     "Subj: " + subject,
                                      "----"};
    lines.insert(lines.end(), body.begin(), body.end());
    return CrLfLines(lines);
}

std::string SummaryScreen(const std::string& replyShown, const std::string& editorShown,
                          long size) {
    return kBannerLine + kLead + "\r\n" + kLead + " Reply File \x10 " + replyShown + "\r\n" +
           kLead + "Your Editor \x10 " + editorShown + "\r\n" + kLead + "\r\n" + kLead +
           " Reply Size \x10 [" + std::to_string(size) + "] bytes\r\n";
}

std::string Normalized(std::string screen) {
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
    if (!comspecGiven) options.setEnv.emplace_back("COMSPEC", recorder);
    RunResult result = RunPiped(options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited) << "ended by signal " << result.termSignal;
    EXPECT_EQ(result.exitCode, 0);
    return result;
}
