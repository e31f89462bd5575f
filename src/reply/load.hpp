#pragma once

#include "run/run_state.hpp"

enum class ReplyKind { kHeaderMissing, kProcessed, kFresh };

// Reads file 1 whole into memory of the run's own, keeps its first eight
// lines and counts its lines and empty lines.
void LoadReply(RunState& state);

// Fewer than 8 lines: the header is missing; a first line opening with the
// quote marker: processed before; anything else is fresh.
ReplyKind ClassifyReply(const RunState& state);

void ShowEditingLine(RunState& state);

// Takes sender and subject from the header and shows the message summary.
void ShowReplySummary(RunState& state);

// Columns 7 to 35 of a header line (1 to 8), trailing blanks removed.
Text HeaderField(const RunState& state, std::size_t lineNumber);
