#pragma once

// The tool's screens and replies as the tests expect them, written out byte
// for byte (code page 437), for the unit tests and the whole-program tests
// of both systems. They are the tests' own copy: the tool's texts are never
// read from here.

#include <string>
#include <vector>

namespace expected {

inline const std::string kLead = "\xDE\xB2 ";
inline const std::string kBannerLine =
    "\xDE\xB2 Ventrilox 1.2 \xDE\xB2 Framed quoting for offline mail replies\r\n";
inline const std::string kUsageLine = "\xDE\xB2 Usage \x10 VENLOX <reply file> <editor> \r\n";
inline const std::string kOpening = kLead + "\r\n" + kLead + "\r\n" + kBannerLine + kLead + "\r\n";
inline const std::string kQuoteMarker = "\xDE\xB2 Ventrilox 1.2 \xB2\xDD";
inline const std::string kHeaderMissingLine =
    kLead + "Error \x10  Make Sure You SLMR/OLX Includes Message Header\r\n";
// A reply name without an editor command.
inline const std::string kMissingParametersScreen =
    kBannerLine + kLead + "\r\n" + kLead + "Error \x10 Missing Parameters\r\n" + kUsageLine;
// The question and its field, the cursor moved back into the field.
inline const std::string kPromptField = "\xDE\xB2 Quote? [YN] \x10 \xDD\xDE\x1D";
// The same on a terminal in a UTF-8 locale, where the cursor goes back by BS.
inline const std::string kPromptUtf8 = "\u2590\u2593 Quote? [YN] \u25BA \u258C\u2590\b";

inline std::string CrLfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A reply as the mail reader writes it: seven header lines, the sender on
// line 4 and the subject on line 6 from column 7, then the body.
inline std::string ReplyWithBody(const std::vector<std::string>& body,
                                 const std::string& sender = "Jane Public",
                                 const std::string& subject = "Meeting notes") {
    std::vector<std::string> lines = {"Area: FRIENDLY CHAT", "Date: 12-21-26  19:04",
                                      "Msg#: 1234 of 1290",   "From: " + sender,
                                      "  To: Sam Reader",     "Subj: " + subject,
                                      "----"};
    lines.insert(lines.end(), body.begin(), body.end());
    return CrLfLines(lines);
}

// The quoted form of a reply: the marker line with the sender and the
// subject, the statistics line with its figures as the tool writes them,
// and the body in its frame.
inline std::string QuotedReply(const std::string& sender, const std::string& subject,
                               const std::string& bodyLines, const std::string& emptyLines,
                               const std::string& share, const std::vector<std::string>& body) {
    std::vector<std::string> lines = {
        kQuoteMarker + " Quoting A Message From " + sender + " (" + subject + ")",
        kLead + "Whose Message Was " + bodyLines + " Lines Long With " + emptyLines +
            " Empty Lines - [" + share + "%]",
        " \xC9" + std::string(15, '\xCD') + "\xBB"};
    for (const std::string& line : body) lines.push_back("\xDE\xB1\xDD" + line);
    lines.push_back(" \xC8" + std::string(15, '\xCD') + "\xBC");
    return CrLfLines(lines);
}

// The quoted form of a reply made by ReplyWithBody with its default sender
// and subject, given what its statistics line says.
inline std::string QuotedForm(const std::vector<std::string>& body, long emptyLines,
                              const std::string& share) {
    return QuotedReply("Jane Public", "Meeting notes", std::to_string(body.size()),
                       std::to_string(emptyLines), share, body);
}

// The reply-summary screen for a reply of `size` bytes.
inline std::string SummaryScreen(const std::string& replyShown, const std::string& editorShown,
                                 long size) {
    return kBannerLine + kLead + "\r\n" + kLead + " Reply File \x10 " + replyShown + "\r\n" +
           kLead + "Your Editor \x10 " + editorShown + "\r\n" + kLead + "\r\n" + kLead +
           " Reply Size \x10 [" + std::to_string(size) + "] bytes\r\n";
}

// The summary of a fresh reply with the sender and subject of ReplyWithBody,
// up to the prompt.
inline std::string FreshSummary(const std::string& replyShown, const std::string& editorShown,
                                long size, long bodyLines) {
    return SummaryScreen(replyShown, editorShown, size) + kLead + "Num / Lines \x10 [" +
           std::to_string(bodyLines) + "]\r\n" + kLead + "    Subject \x10 Meeting notes\r\n" +
           kLead + "       From \x10 Jane Public\r\n";
}

}  // namespace expected
