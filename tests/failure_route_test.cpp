// The failure route: the screen of each case byte for byte, which cases still
// hand the reply to the editor, the marking of a failing run, and the end of
// a failure that is not trapped.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "reply/load.hpp"
#include "run/command_tail.hpp"
#include "run/failure_route.hpp"
#include "run/run_state.hpp"
#include "run/screens.hpp"
#include "text/failure.hpp"
#include "expected_screens.hpp"
#include "run_state_fixture.hpp"
#include "support/fixture_files.hpp"
#include "support/handoff_recorder.hpp"
#include "unit_files.hpp"

namespace {

using expected::kBannerLine;
using expected::kLead;
using expected::kOpening;
using expected::kUsageLine;
// A reference to the shared string, not a copy, so it is bound correctly whatever the order in
// which static strings are built.
const std::string& kHeaderLine = expected::kHeaderMissingLine;

// A private directory, a recorder for COMSPEC that logs each command it is
// asked to run, and the console pointed at a file.
class FailureRoute : public RunStateTest {
protected:
    void SetUp() override {
        RunStateTest::SetUp();
        // The value is copied into a string because setenv may overwrite what getenv points at.
        // When COMSPEC is not set, savedInterpreter_ stays empty, and TearDown reads that as
        // "remove it again".
        if (const char* value = std::getenv("COMSPEC")) savedInterpreter_ = value;
        setenv("COMSPEC", WriteRecorderShell(dir_).c_str(), 1);
    }
    void TearDown() override {
        // An optional keeps "not set" apart from "set to an empty string": the second is put back
        // as an empty COMSPEC.
        if (savedInterpreter_) {
            setenv("COMSPEC", savedInterpreter_->c_str(), 1);
        } else {
            unsetenv("COMSPEC");
        }
        RunStateTest::TearDown();
    }

    void Split(const std::string& typedTail) {
        SetCommandTail(state_, typedTail);
        SplitCommandTail(state_);
    }
    std::string Screen() {
        // What the console still buffers has to reach the file before it is read. The result is
        // everything written so far in the test, not just the last screen.
        FlushConsole(state_.console);
        return ReadFile(screenPath_);
    }
    // Each recorded start as "argc|first|second".
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        for (const std::vector<std::string>& args : ReadRecordedCalls(dir_)) {
            // The count comes first because only two arguments are spelled out: a third would show
            // only there. A start without arguments gives "0||".
            calls.push_back(std::to_string(args.size()) + "|" + (args.empty() ? "" : args[0]) +
                            "|" + (args.size() < 2 ? "" : args[1]));
        }
        return calls;
    }
    // Gives the code of the Failure that leaves the route, or -1 when the route returns normally.
    // Other exceptions pass through and fail the test.
    int CodeOfEntering(int code) {
        try {
            EnterFailureRoute(state_, code);
        } catch (const Failure& failure) {
            return failure.code;
        }
        return -1;
    }
    int CodeOfEnteringHeaderMissing() {
        try {
            EnterHeaderMissingRoute(state_);
        } catch (const Failure& failure) {
            return failure.code;
        }
        return -1;
    }

    std::optional<std::string> savedInterpreter_;
};

TEST_F(FailureRoute, NoCommandLineShowsItsMessageAndTheUsage) {
    Split("");
    EXPECT_EQ(CodeOfEntering(kNoCommandLine), -1);
    EXPECT_EQ(Screen(), kOpening + kLead + "Error \x10 [52] No command line was found.\r\n" +
                            kUsageLine);
    // The text begins with its own blank, so it can follow "[52]" on the screen directly.
    EXPECT_EQ(state_.failureText, " No command line was found.");
    EXPECT_TRUE(state_.failing);
    EXPECT_TRUE(Calls().empty());
}

class NumberOnlyCode : public FailureRoute, public testing::WithParamInterface<int> {};

TEST_P(NumberOnlyCode, ShowsTheCodeAloneAndStartsNothing) {
    const int code = GetParam();
    // Both a reply and an editor are given, so an empty list of calls is due to the code and not
    // to a missing editor.
    Split("reply.msg q.exe");
    EXPECT_EQ(CodeOfEntering(code), -1);
    EXPECT_EQ(Screen(), kOpening + kLead + "Error \x10 [" + std::to_string(code) + "]\r\n" +
                            kUsageLine);
    EXPECT_EQ(state_.failureText, "");
    EXPECT_TRUE(state_.failing);
    EXPECT_TRUE(Calls().empty());
}

// kFileNotFound is left out: it has a road of its own, which ends in a hand-off.
INSTANTIATE_TEST_SUITE_P(FailureRoute, NumberOnlyCode,
                         testing::Values(kBadCall, kOutOfMemory, kDeviceError, kDiskFull,
                                         kBadFileName, kTooManyFiles, kSharingConflict,
                                         kAccessDenied, kPathNotFound));

TEST_F(FailureRoute, MissingReplyHandsOffWithOneBlank) {
    Split(dir_ + "/New.Msg Ed.Exe -x");
    EXPECT_EQ(CodeOfEntering(kFileNotFound), -1);
    EXPECT_EQ(Screen(), kOpening);
    // The editor part comes first, then one blank, the reply name in its typed case and a closing
    // blank. All of it is one argument behind -c, hence the count of 2.
    EXPECT_EQ(Calls(), std::vector<std::string>{"2|-c|Ed.Exe -x " + dir_ + "/New.Msg "});
    EXPECT_TRUE(state_.failing) << "a failing hand-off on this road is not trapped";
}

class MissingReplyWithoutEditor : public FailureRoute,
                                  public testing::WithParamInterface<std::string> {};

// The tail's word would otherwise be started as a program.
TEST_P(MissingReplyWithoutEditor, ShowsMissingParametersAlone) {
    Split(dir_ + "/new.msg" + GetParam());
    EXPECT_EQ(CodeOfEntering(kFileNotFound), -1);
    // This screen starts at the banner line, without the two lead lines that kOpening puts above
    // it.
    EXPECT_EQ(Screen(), expected::kMissingParametersScreen);
    EXPECT_TRUE(Calls().empty());
}

// The first blank separates and further ones belong to the editor part. The editor is thus empty,
// one blank or three blanks here, and each counts as missing.
INSTANTIATE_TEST_SUITE_P(FailureRoute, MissingReplyWithoutEditor,
                         testing::Values(" ", "  ", "    "));

class HeaderMissing : public FailureRoute {
protected:
    // Runs the steps the header-missing route builds on: split, open, load, classify. It returns
    // void because ASSERT_EQ can be used only in such functions.
    void LoadFiveLines() {
        replyBytes_ = "h1\r\nh2\r\n\r\nFrom: Jane\r\nh5\r\n";
        WriteFile(dir_ + "/Reply.Msg", replyBytes_);
        // Typed in lower case while the file is Reply.Msg, so the hand-off shows whether the found
        // or the typed spelling is used.
        Split(dir_ + "/reply.msg Ed.Exe");
        state_.reply = OpenForReading(state_.typedReplyName);
        LoadReply(state_);
        ASSERT_EQ(ClassifyReply(state_), ReplyKind::kHeaderMissing);
    }
    std::string replyBytes_;
};

TEST_F(HeaderMissing, ShowsTheMessageAndHandsOffTheFoundFile) {
    LoadFiveLines();
    EXPECT_EQ(CodeOfEnteringHeaderMissing(), -1);
    EXPECT_EQ(Screen(), kOpening + kHeaderLine);
    EXPECT_EQ(state_.failureText, " Make Sure You SLMR/OLX Includes Message Header");
    EXPECT_EQ(Calls(), std::vector<std::string>{"2|-c|Ed.Exe " + dir_ + "/Reply.Msg "});
    EXPECT_FALSE(state_.failing) << "a missing header is no failure";
    EXPECT_EQ(ReadFile(dir_ + "/Reply.Msg"), replyBytes_);
}

// A hand-off that fails on this road enters the route once more with its
// code; the screen and the hand-off repeat, and the run is failing from then.
TEST_F(HeaderMissing, FailingHandOffRepeatsOnce) {
    LoadFiveLines();
    setenv("COMSPEC", (dir_ + "/no-such-interpreter").c_str(), 1);
    // The failure leaves the first entry. The test then plays the caller and passes the code to
    // EnterFailureRoute itself.
    EXPECT_EQ(CodeOfEnteringHeaderMissing(), kBadCall);
    EXPECT_FALSE(state_.failing);
    EXPECT_EQ(CodeOfEntering(kBadCall), kBadCall);
    EXPECT_TRUE(state_.failing);
    // The second pass shows the header message again and not the number of kBadCall, though it was
    // entered with that code.
    EXPECT_EQ(Screen(), kOpening + kHeaderLine + kOpening + kHeaderLine);
}

TEST_F(HeaderMissing, SecondPassHandsOffWhenTheInterpreterIsBack) {
    LoadFiveLines();
    // Copied before the next setenv, which may overwrite the storage that getenv returned.
    const std::string recorder = std::getenv("COMSPEC");
    setenv("COMSPEC", (dir_ + "/no-such-interpreter").c_str(), 1);
    ASSERT_EQ(CodeOfEnteringHeaderMissing(), kBadCall);
    setenv("COMSPEC", recorder.c_str(), 1);
    EXPECT_EQ(CodeOfEntering(kBadCall), -1);
    // The first pass could start nothing, so the one recorded call comes from the second.
    EXPECT_EQ(Calls().size(), 1u);
}

class UntrappedFailure : public FailureRoute,
                         public testing::WithParamInterface<std::pair<bool, bool>> {};

// Only a console on both sides waits for a key. Here input is a pipe that
// would end at once, so a wrong wait shows as the prompt on the screen.
TEST_P(UntrappedFailure, LineEndAndOneLineDescription) {
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    close(keys[1]);
    state_.console.inHandle = keys[0];
    state_.console.inIsTerminal = GetParam().first;
    state_.console.outIsTerminal = GetParam().second;
    ShowSecondFailure(state_, kBadCall);
    close(keys[0]);
    const std::string screen = Screen();
    // Two line ends of two bytes and at least one character between them. Without this check,
    // size() - 4 below could wrap around on a short screen.
    ASSERT_GE(screen.size(), 5u);
    EXPECT_EQ(screen.substr(0, 2), "\r\n");
    EXPECT_EQ(screen.substr(screen.size() - 2), "\r\n");
    const std::string description = screen.substr(2, screen.size() - 4);
    EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos) << screen;
    EXPECT_NE(description.find('5'), std::string::npos) << "the code belongs in the description";
    EXPECT_EQ(screen.find("Hit any key"), std::string::npos);
}

// Output is no terminal in either pair, so neither may wait. A pair of true and true would be the
// case that asks for a key.
INSTANTIATE_TEST_SUITE_P(FailureRoute, UntrappedFailure,
                         testing::Values(std::pair{false, false}, std::pair{true, false}));

}  // namespace
