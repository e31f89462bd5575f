#pragma once

#include "text/text.hpp"

// The tool's fixed texts, in code page 437; byte 0x10 is the arrow that
// labels point with.
inline const Text kLeadIn = "\xDE\xB2 ";
inline const Text kQuoteMarker = "\xDE\xB2 Ventrilox 1.2 \xB2\xDD";
inline const Text kBanner = "\xDE\xB2 Ventrilox 1.2 \xDE\xB2 Framed quoting for offline mail replies";
inline const Text kQuoteQuestion = "\xDE\xB2 Quote? [YN]";
inline const Text kUsage = "Usage \x10 VENLOX <reply file> <editor> ";
inline const Text kHeaderMissingText = " Make Sure You SLMR/OLX Includes Message Header";
inline const Text kNoCommandLineText = " No command line was found.";
