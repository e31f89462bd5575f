#pragma once

#include "run/run_state.hpp"
#include "text/writer.hpp"

inline const Text kBodyMarker = "\xDE\xB1\xDD";
inline const Text kFrameTop = " \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB";
inline const Text kFrameBottom = " \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC";

// Empty lines per body line, in per cent, in single precision.
float ComputeShare(std::int64_t emptyCount, std::int64_t bodyLines);

// The share as the statistics line writes it: the whole part of the value
// its number text shows.
Text ShareFigure(float share);

// Writes the quoted form: heading, statistics, frame with the marked body,
// each line ended as the reply's own lines end: CR LF, or LF for a reply
// that follows the LF rules.
void WriteQuotedForm(const RunState& state, TextWriter& writer);

// Ends the prompt line and replaces the reply file with its quoted form.
void WriteQuotedReply(RunState& state);

// Per system: replaces the reply with what WriteQuotedForm writes, so that a
// failure at any point leaves the old reply as it was.
void ReplaceReplyFile(RunState& state);
