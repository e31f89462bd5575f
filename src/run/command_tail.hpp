#pragma once

#include "run/run_state.hpp"

// The command tail as a program's arguments give it: the arguments joined
// with single blanks (per system).
Text ReadCommandTail(int argc, char** argv);

// Leading blanks go, the tail ends before the first CR or NUL, trailing
// blanks stay. Letter case is left alone: UpperCase makes `tail` from it.
Text ApplyTailRules(const Text& raw);

void SetCommandTail(RunState& state, const Text& typed);
// The reply name is the tail up to its first blank, that blank included; the
// editor command is everything behind it. Without a blank both are empty and
// the whole tail is the editor command.
void SplitCommandTail(RunState& state);
