#pragma once

#include "text/console.hpp"
#include "text/text.hpp"

enum class YesNo { kYes, kNo };

// "Yes" or "No", as the prompt shows the answer.
Text AnswerText(YesNo answer);

// Asks a yes/no question in a one-key field and stores the answer; Enter
// answers yes. Returns false when the input ends before an answer.
bool AskYesNo(ConsoleState& console, const Text& question, YesNo& answer);
