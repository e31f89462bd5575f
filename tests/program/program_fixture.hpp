#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_screens.hpp"
#include "support/fixture_files.hpp"
#include "support/handoff_recorder.hpp"
#include "support/process_runner.hpp"

using expected::CrLfLines;
using expected::FreshSummary;
using expected::kBannerLine;
using expected::kHeaderMissingLine;
using expected::kLead;
using expected::kMissingParametersScreen;
using expected::kOpening;
using expected::kPromptField;
using expected::kPromptUtf8;
using expected::kQuoteMarker;
using expected::kUsageLine;
using expected::QuotedForm;
using expected::ReplyWithBody;
using expected::SummaryScreen;

// A private directory holding the tool's fixtures and a recorder that stands
// in for the command interpreter.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // Runs the tool in the directory with these arguments, the recorder as
    // COMSPEC and the given keys on standard input.
    RunResult Run(const std::vector<std::string>& args, const std::string& keys = "");
    RunResult Run(RunOptions options);

    std::string LastHandOff() const { return ReadRecordedCommand(dir); }
    std::size_t HandOffCount() const { return ReadRecordedCalls(dir).size(); }

    std::string dir;
    std::string recorder;
};

// The tool set to run, on a terminal, on a fresh reply of three body lines.
class TerminalReplyTest : public ProgramTest {
protected:
    void SetUp() override;

    // Whether the reply now opens with the quote marker.
    bool Quoted() const { return ReadFileBytes(Path("reply.msg")).starts_with(kQuoteMarker); }

    std::string reply;
    RunOptions options;
};

std::string VenloxBinary();

// A screen read from a pseudo-terminal with the tool's CR LF line ends back:
// the terminal turns each of them into CR CR LF.
std::string Normalized(std::string screen);
