#pragma once

#include <cstdint>

#include "text/console.hpp"
#include "text/file.hpp"
#include "text/line_reader.hpp"
#include "text/text.hpp"

// The one record of a run. The tail and its parts are kept twice: upper-cased,
// as the screens show them and the hand-off counts them, and in the letter
// case they were typed, which finds the file and names the editor on a system
// whose names have letter case.
struct RunState {
    Text tail;
    Text typedTail;
    int blankPos = 0;
    Text replyName;
    long restLength = 0;
    Text editorCommand;
    Text workName;
    Text typedReplyName;
    Text typedEditorCommand;

    OpenFile reply;  // file 1
    ReplyBytes replyBytes;  // what was read of it, which `lines` views
    ReplyLines lines;
    std::int64_t lineCounter = 1;
    std::int64_t emptyCount = 0;
    int headerMissing = 0;

    Text subject;
    Text sender;
    Text answer;
    float share = 0.0f;
    Text failureText;
    bool failing = false;  // the failure route was entered for a real failure

    ConsoleState console;
};
