#pragma once

#include "run/run_state.hpp"

enum class ReplyKind { kHeaderMissing, kProcessed, kFresh };

// Reads the reply whole into memory of the run's own, keeps its first eight
// lines and counts its lines and empty lines.
void LoadReply(RunState& state);

// No more lines than the header: the header is missing; a first line opening
// with the quote marker: processed before; anything else is fresh.
ReplyKind ClassifyReply(const RunState& state);

// Takes sender and subject out of the header of a fresh reply.
void ReadHeaderFields(RunState& state);

// Columns 7 to 35 of a header line (1 to 8), trailing blanks removed.
Text HeaderField(const RunState& state, std::size_t lineNumber);
