// The hand-off on Windows: the reply name protected from the interpreter,
// the command in its upper-cased form, and starting the interpreter.
#include <gtest/gtest.h>

#include <string>

#include "run/handoff.hpp"
#include "scratch_files.hpp"
#include "text/failure.hpp"
#include "text/win32.hpp"

namespace {

struct QuoteCase {
    std::string name;
    std::string quoted;
};

TEST(WindowsHandOff, NamesWithCharactersSpecialToTheInterpreterAreQuoted) {
    // One special character puts the whole name in quotes; a name without any comes back
    // unchanged. Backslash, slash, hyphen, underscore, plus, tilde, apostrophe and @ do not call
    // for quotes.
    const QuoteCase cases[] = {
        {"REPLY.MSG", "REPLY.MSG"},
        {"C:\\MAIL\\REPLY.MSG", "C:\\MAIL\\REPLY.MSG"},
        {"MAIL/R-1_2+3~4'5@.MSG", "MAIL/R-1_2+3~4'5@.MSG"},
        {"A&B.MSG", "\"A&B.MSG\""},
        {"A^B.MSG", "\"A^B.MSG\""},
        {"50%.MSG", "\"50%.MSG\""},
        {"(1).MSG", "\"(1).MSG\""},
        {"HI!.MSG", "\"HI!.MSG\""},
        {"A,B.MSG", "\"A,B.MSG\""},
        {"A;B.MSG", "\"A;B.MSG\""},
        {"A=B.MSG", "\"A=B.MSG\""},
    };
    for (const QuoteCase& c : cases) EXPECT_EQ(QuoteNameForInterpreter(c.name), c.quoted);
}

// The screens' upper case stands: the file system finds the name whatever
// its case; the trailing blank stays outside the quotes.
TEST(WindowsHandOff, TheCommandIsTheUpperCasedForm) {
    RunState state;
    state.editorCommand = "EDIT -W";
    // The typed forms are set in lower case so that using them by mistake would show in the
    // result.
    state.typedEditorCommand = "edit -w";
    state.replyName = "A&B.MSG ";
    state.typedReplyName = "a&b.msg ";
    // The main run puts two blanks between command and name, the failure route one.
    EXPECT_EQ(InterpreterCommand(state, HandOffForm::kMainRun), "EDIT -W  \"A&B.MSG\" ");
    EXPECT_EQ(InterpreterCommand(state, HandOffForm::kFailureRoute), "EDIT -W \"A&B.MSG\" ");
}

class WindowsInterpreter : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeScratchDir();
        // An environment variable holds at most 32767 characters, so with the terminator this
        // buffer is always large enough.
        wchar_t value[32768];
        const DWORD length = GetEnvironmentVariableW(L"COMSPEC", value, 32768);
        if (length > 0) saved = value;
    }
    void TearDown() override {
        // A null value removes the variable, so one that was not set before the test is unset
        // again afterwards.
        SetEnvironmentVariableW(L"COMSPEC", saved.empty() ? nullptr : saved.c_str());
        RemoveTree(dir);
    }

    // Turns the outcome into a code, so that a test can compare success and failure alike.
    // Descriptor 1 is the standard output.
    int CodeOfRunning(const std::string& command) {
        ConsoleState console;
        console.outHandle = 1;
        try {
            RunCommandInterpreter(console, command);
        } catch (const Failure& failure) {
            return failure.code;
        }
        return kNoFailure;
    }

    std::wstring dir;
    std::wstring saved;
};

// The interpreter runs the command and the tool waits for it to end.
TEST_F(WindowsInterpreter, RunsTheCommandAndWaits) {
    // The name has a blank, an ampersand and parentheses, so the command has to reach the
    // interpreter with its quotes intact.
    const std::string out = Narrow(dir) + "\\A&B (1).TXT";
    EXPECT_EQ(CodeOfRunning("echo done> \"" + out + "\""), kNoFailure);
    // The file is read straight after the call, so this fails if the call returns before the
    // interpreter has finished. There is no blank before the > sign, as echo would write it too.
    EXPECT_EQ(ReadFileBytes(Widen(out)), "done\r\n");
}

TEST_F(WindowsInterpreter, WithoutComspecTheSystemInterpreterRuns) {
    SetEnvironmentVariableW(L"COMSPEC", nullptr);
    EXPECT_EQ(CodeOfRunning("echo x> \"" + Narrow(dir) + "\\x.txt\""), kNoFailure);
    EXPECT_TRUE(PathExists(dir + L"\\x.txt"));
}

TEST_F(WindowsInterpreter, AnInterpreterThatCannotStartGivesCode5) {
    SetEnvironmentVariableW(L"COMSPEC", (dir + L"\\missing.exe").c_str());
    EXPECT_EQ(CodeOfRunning("echo x"), kBadCall);
    // The second case is a file that exists but is no program. It must give the same code as the
    // missing one.
    WriteFileBytes(dir + L"\\bad.exe", "this is no program");
    SetEnvironmentVariableW(L"COMSPEC", (dir + L"\\bad.exe").c_str());
    EXPECT_EQ(CodeOfRunning("echo x"), kBadCall);
}

}  // namespace
