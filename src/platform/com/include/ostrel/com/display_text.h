// Text as a person reads it on a terminal or in a log: the host's text output and the trace
// both show texts this way.
#pragma once

#include <string>
#include <string_view>

#include "ostrel/com/api.h"

namespace ostrel::com {

// UTF-16 to UTF-8 for a terminal or a log: U+DC80..U+DCFF go back to the bytes they stand for
// (so a path prints as the shell shows it), any other lone surrogate becomes U+FFFD.
OSTREL_COM_API std::string utf16_to_utf8_display(std::u16string_view text);

// The same, with every character that a terminal acts on or that rearranges the line rather
// than shows written as its code, such as <U+000A>: the C0 and C1 controls (U+009B alone
// starts a terminal command), the bidirectional marks, embeddings, overrides and isolates (a
// file name holding U+202E shows its end reversed), and the line and paragraph separators.
OSTREL_COM_API std::string shown_text(std::u16string_view text);

// A String as the automation language writes it, in double quotes with a quote inside
// doubled, its characters shown as shown_text shows them: "a ""b""<U+000A>".
OSTREL_COM_API std::string quoted_text(std::u16string_view text);

}  // namespace ostrel::com
