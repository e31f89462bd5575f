// `--help` and `--version` as the whole command line, and the command lines
// that only look like them and are command tails as any other.
#include "program/program_fixture.hpp"

namespace {

const std::string kNoCommandLine =
    kOpening + kLead + "Error \x10 [52] No command line was found.\r\n" + kUsageLine;

struct AnsweredCase {
    const char* name;
    std::string option;
    std::string printed;
};

class InfoOption : public ProgramTest, public ::testing::WithParamInterface<AnsweredCase> {};

TEST_P(InfoOption, PrintsOneLineAndStartsNoRun) {
    const RunResult result = Run({GetParam().option}, "y");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, GetParam().printed);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(HandOffCount(), 0u);
}

TEST_P(InfoOption, AClosedStandardOutputStillEndsWithStatusZero) {
    RunOptions options;
    options.argv = {VenloxBinary(), GetParam().option};
    options.stdoutClosed = true;
    const RunResult result = Run(options);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(HandOffCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    WholeCommandLine, InfoOption,
    ::testing::Values(AnsweredCase{"Help", "--help", "Usage: venlox <reply file> <editor>\n"},
                      AnsweredCase{"Version", "--version", "venlox 1.2.0\n"}),
    [](const auto& info) { return info.param.name; });

struct TailCase {
    const char* name;
    std::vector<std::string> args;
};

// One word that is not exactly an option is a tail without an editor.
class LookAlikeWord : public ProgramTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(LookAlikeWord, ShowsNoCommandLineWasFound) {
    const RunResult result = Run(GetParam().args, "y");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kNoCommandLine);
    EXPECT_EQ(HandOffCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, LookAlikeWord,
    ::testing::Values(TailCase{"UpperCase", {"--HELP"}}, TailCase{"OtherCase", {"--Version"}},
                      TailCase{"LeadingBlank", {" --help"}}, TailCase{"ShortForm", {"-h"}},
                      TailCase{"Prefix", {"--vers"}}, TailCase{"WithValue", {"--help=all"}}),
    [](const auto& info) { return info.param.name; });

// Followed by more words, an option is a reply file's name like any other.
class OptionWithEditor : public ProgramTest {};

TEST_F(OptionWithEditor, IsTheNameOfTheReply) {
    const std::string reply = ReplyWithBody({"Hi Sam,", "", "Jane"});
    WriteFileBytes(Path("--version"), reply);
    const RunResult result = Run({"--version", "edit"}, "n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.starts_with(
        SummaryScreen("--VERSION ", "EDIT", static_cast<long>(reply.size()))))
        << result.out;
    EXPECT_EQ(result.out.find("venlox 1.2.0"), std::string::npos);
    // Handed as ./NAME, so that the editor cannot take it for an option.
    EXPECT_EQ(LastHandOff(), "edit  ./--version ");
    EXPECT_EQ(ReadFileBytes(Path("--version")), reply);
}

TEST_F(OptionWithEditor, AMissingReplyOfThatNameGoesToTheEditor) {
    const RunResult result = Run({"--help", "edit"});
    EXPECT_EQ(result.out, kOpening);
    EXPECT_EQ(LastHandOff(), "edit ./--help ");
}

}  // namespace
