#pragma once

#include <optional>

#include "text/text.hpp"
#include "text/win32.hpp"

// The key a console key event stands for: a one-byte text for a character
// (code page 437), code 0 and the scan code for an extended key or a key
// held with Alt; nothing for a key release, a modifier alone or Ctrl-Break.
std::optional<Text> KeyFromEvent(const KEY_EVENT_RECORD& event);
