#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_files.hpp"
#include "support/handoff_recorder.hpp"
#include "support/process_runner.hpp"

// Screen pieces, written out byte for byte (code page 437).
inline const std::string kLead = "\xDE\xB2 ";
inline const std::string kBannerLine =
    "\xDE\xB2 Ventrilox 1.2 \xDE\xB2 Framed quoting for offline mail replies\r\n";
inline const std::string kUsageLine = "\xDE\xB2 Usage \x10 VENLOX <reply file> <editor> \r\n";
inline const std::string kOpening = kLead + "\r\n" + kLead + "\r\n" + kBannerLine + kLead + "\r\n";
inline const std::string kQuoteMarker = "\xDE\xB2 Ventrilox 1.2 \xB2\xDD";

// A reply as the mail reader writes it: seven header lines, the sender on
// line 4 and the subject on line 6 from column 7, then the body.
std::string ReplyWithBody(const std::vector<std::string>& body,
                          const std::string& sender = "Jane Public",
                          const std::string& subject = "Meeting notes");

std::string CrLfLines(const std::vector<std::string>& lines);

// The reply-summary screen for a reply of `size` bytes.
std::string SummaryScreen(const std::string& replyShown, const std::string& editorShown,
                          long size);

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

std::string VenloxBinary();

// A screen read from a pseudo-terminal with the tool's CR LF line ends back:
// the terminal turns each of them into CR CR LF.
std::string Normalized(std::string screen);
