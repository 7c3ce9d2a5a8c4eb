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
std::optional<std::u16string> utf8_to_utf16_strict(std::string_view bytes);

// UTF-16 to UTF-8 for a terminal or a log, as the runtime's trace writes it too.
using com::utf16_to_utf8_display;

// Takes the first line off `text` and returns it without its end (LF or CR LF).
std::string_view take_line(std::string_view& text);

// True when the text holds a lone surrogate (it has no faithful UTF-8 form).
bool has_lone_surrogate(std::u16string_view text);

}  // namespace ostrel::hostkit
