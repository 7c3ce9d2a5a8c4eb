// Text at the host's edges: the shell and files hand us bytes, the control speaks UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ostrel/com/bstr.h"
#include "ostrel/com/display_text.h"

namespace ostrel::hostkit {

// UTF-8 to UTF-16 as the file-system service names files: a file name that the shell hands us
// reaches the service byte for byte.
using com::utf8_to_utf16_escaped;

// UTF-8 to UTF-16 for text that must be well formed (a bag file); nullopt otherwise.
using com::utf8_to_utf16_strict;

// UTF-16 to UTF-8 for a terminal or a log, as the runtime's trace writes it too.
using com::utf16_to_utf8_display;

// Text from outside (a member name, a script line, a command-line value, a file name, or a
// message that carries them) as a terminal shows it: bytes as they came, with every character
// that a terminal acts on or that rearranges the line written as its code (com::shown_text).
using com::shown_text;
std::string shown_bytes(std::string_view bytes);

// shown_text(text), and com::quoted_text(text), appended to `out`. Plain printable ASCII (a
// member name, most paths, a number) is copied across as it is, without the round trip through
// UTF-16 that the general rule takes: every line of a run of steps carries such texts.
void append_shown_text(std::string& out, std::u16string_view text);
void append_quoted_text(std::string& out, std::u16string_view text);

// True when the text holds a lone surrogate (it has no faithful UTF-8 form).
bool has_lone_surrogate(std::u16string_view text);

}  // namespace ostrel::hostkit
