#pragma once

#include <cstdint>

#include "prompt/ask.hpp"
#include "text/console.hpp"
#include "text/file.hpp"
#include "text/reply_lines.hpp"
#include "text/text.hpp"

// The one record of a run. The tail and its parts are kept twice: upper-cased,
// as the screens show them and the hand-off counts them, and in the letter
// case they were typed, which finds the file and names the editor on a system
// whose names have letter case.
struct RunState {
    Text tail;                // the command tail, upper-cased
    Text typedTail;           // the command tail as typed
    Text replyName;           // the tail up to its first blank, that blank included
    Text editorCommand;       // everything behind the first blank
    Text typedReplyName;      // replyName as typed
    Text typedEditorCommand;  // editorCommand as typed

    ReplyFile reply;             // the reply, open for reading from the split on
    ReplyBytes replyBytes;       // what was read of it, which `lines` views
    ReplyLines lines;            // its first eight lines, its counts, its table of line ends
    std::int64_t lineCount = 0;  // lines read
    std::int64_t emptyCount = 0;  // lines of length zero among them, header lines included
    bool headerMissing = false;  // too few lines for the header and a body

    Text subject;                 // columns 7 to 35 of header line 6, trailing blanks removed
    Text sender;                  // columns 7 to 35 of header line 4, trailing blanks removed
    YesNo answer = YesNo::kNo;  // what the quote prompt was answered
    Text failureText;             // what the error line shows behind the code
    bool failing = false;         // the failure route was entered for a real failure

    ConsoleState console;  // where the screens go and where keys come from
};
