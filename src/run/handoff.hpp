#pragma once

#include <string>

#include "run/run_state.hpp"

enum class HandOffForm { kMainRun, kFailureRoute };

constexpr std::size_t kLongestHandOff = 124;

// The command as the screens count it: the upper-cased editor command, the
// separator of the form and the upper-cased reply name.
Text HandOffCommand(const RunState& state, HandOffForm form);

// The command the interpreter runs: the editor as typed and the name of the
// file the system found (or, when none was found, the name as typed), passed
// so that the interpreter takes it as one plain word.
std::string InterpreterCommand(const RunState& state, HandOffForm form);

// Builds the command, runs it through the command interpreter and waits; a
// command longer than kLongestHandOff throws kBadCall before anything runs.
void HandOffToEditor(RunState& state, HandOffForm form);

// Per system: the editor command as the interpreter gets it: as typed where
// names have letter case, else upper-cased as the screens show it.
const Text& EditorCommandForInterpreter(const RunState& state);

// Per system: the reply name as the editor gets it. Where editors take a
// word that starts with `-`, `+` or `!` for an option or a command, a relative
// name that starts with anything but a letter, a digit, `.` or `_` gets "./"
// in front; the hand-off's length counts it.
std::string NameAsHanded(const std::string& name);

// Per system: the reply name as one word the interpreter does not interpret.
std::string QuoteNameForInterpreter(const std::string& name);

// Per system: starts the interpreter on the command and waits for it; throws
// kOutOfMemory when memory is short and kBadCall when it cannot be started.
void RunCommandInterpreter(ConsoleState& console, const std::string& command);
