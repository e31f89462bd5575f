// The quote prompt over a pipe: each poll takes one byte; Y, N and Enter
// answer, every other key is dropped, the end of input gives no answer.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "prompt/ask.hpp"
#include "support/fixture_files.hpp"

namespace {

using namespace std::string_literals;

// The tests compare screen output byte for byte with these strings, so any change to the prompt's
// layout has to be made here too.
const std::string kQuestion = "\xDE\xB2 Quote? [YN]";
const std::string kField = kQuestion + " \x10 \xDD\xDE\x1D";

// The console reads keys from a pipe and writes to a file.
class Prompt : public testing::Test {
protected:
    void SetUp() override {
        screenDir_ = MakeTempDir();
        screenPath_ = screenDir_ + "/screen";
        const int screen = open(screenPath_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(screen, 0);
        console_.outHandle = screen;
        console_.outIsTerminal = false;
        console_.inIsTerminal = false;
    }
    void TearDown() override {
        close(console_.outHandle);
        // Descriptors 0 to 2 are the standard streams and stay open; a read end made by Type lies
        // above them.
        if (console_.inHandle > 2) close(console_.inHandle);
        RemoveTree(screenDir_);
    }
    // All keys are written before anything reads, so they must fit the pipe's buffer or the write
    // would block.
    void Type(const std::string& keys) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        // With the last write end closed, a reader gets end of input after the final key; left
        // open, the prompt and Unread would wait forever.
        close(ends[1]);
        console_.inHandle = ends[0];
    }
    std::string Unread() {
        std::string rest;
        char byte;
        while (read(console_.inHandle, &byte, 1) == 1) rest += byte;
        return rest;
    }
    std::string Screen() {
        // Output still held in the console must reach the file before it is read back by path.
        FlushConsole(console_);
        std::ifstream in(screenPath_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    ConsoleState console_;
    std::string screenDir_;
    std::string screenPath_;
};

struct KeyCase {
    std::string keys;
    std::string answer;
    std::string unread;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << testing::PrintToString(c.keys); }

class Answer : public Prompt, public testing::WithParamInterface<KeyCase> {};

TEST_P(Answer, KeysGiveTheAnswerAndTheRestStaysUnread) {
    const KeyCase& c = GetParam();
    Type(c.keys);
    // Starts at the opposite of the expected answer, so a prompt that returns true without storing
    // anything fails the test.
    YesNo answer = c.answer == "Yes" ? YesNo::kNo : YesNo::kYes;
    ASSERT_TRUE(AskYesNo(console_, kQuestion, answer));
    EXPECT_EQ(AnswerText(answer), c.answer);
    EXPECT_EQ(Screen(), kField + c.answer + "\xDE");
    EXPECT_EQ(Unread(), c.unread);
}

// The s suffix keeps the bytes behind the embedded NUL. In that case the newline, \x03, \x1b and
// NUL are dropped, N answers No and y stays in the pipe. In "\r\n" the carriage return already
// answers, so the newline is left unread.
INSTANTIATE_TEST_SUITE_P(
    AskYesNo, Answer,
    testing::Values(KeyCase{"Y", "Yes", ""}, KeyCase{"y", "Yes", ""}, KeyCase{"N", "No", ""},
                    KeyCase{"n", "No", ""}, KeyCase{"\r", "Yes", ""},
                    KeyCase{"x\x1b[A3 y", "Yes", ""}, KeyCase{"\n\x03\x1b\0Ny"s, "No", "y"},
                    KeyCase{"\xFF\xDE\x19\x0E Yn", "Yes", "n"}, KeyCase{"yes", "Yes", "es"},
                    KeyCase{"\r\n", "Yes", "\n"}, KeyCase{"\x1bOP\x1b[15~n", "No", ""},
                    KeyCase{"aZ0\t\bnY", "No", "Y"}));

class NoAnswer : public Prompt, public testing::WithParamInterface<std::string> {};

TEST_P(NoAnswer, EndOfInputGivesNoAnswer) {
    Type(GetParam());
    YesNo answer = YesNo::kNo;
    EXPECT_FALSE(AskYesNo(console_, kQuestion, answer));
    EXPECT_EQ(answer, YesNo::kNo) << "no answer was stored";
    EXPECT_EQ(Screen(), kField);
}

// The empty string closes the pipe with nothing written; "\n\n" shows that a line feed, unlike a
// carriage return, does not answer.
INSTANTIATE_TEST_SUITE_P(AskYesNo, NoAnswer, testing::Values("", "x\x1b[A", "\n\n"));

// Two prompts on one input: the second takes the key behind the first answer.
TEST_F(Prompt, EachPromptTakesItsOwnKey) {
    // The first prompt drops q and takes Y; the second drops z and takes N.
    Type("qYzN");
    YesNo first = YesNo::kNo;
    YesNo second = YesNo::kYes;
    ASSERT_TRUE(AskYesNo(console_, kQuestion, first));
    ASSERT_TRUE(AskYesNo(console_, kQuestion, second));
    EXPECT_EQ(first, YesNo::kYes);
    EXPECT_EQ(second, YesNo::kNo);
    EXPECT_EQ(Screen(), kField + "Yes\xDE" + kField + "No\xDE");
}

}  // namespace
