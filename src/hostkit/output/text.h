// Text at the host's edges: the shell and files hand us bytes, the control speaks UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ostrel/com/bstr.h"
#include "ostrel/com/display_text.h"

namespace ostrel::host {

// UTF-8 to UTF-16 as the file-system service names files: a file name that the shell hands us
// reaches the service byte for byte.
using com::utf8_to_utf16_escaped;

// UTF-8 to UTF-16 for text that must be well formed (a bag file); nullopt otherwise.
using com::utf8_to_utf16_strict;

// UTF-16 to UTF-8 for a terminal or a log, as the runtime's trace writes it too.
using com::utf16_to_utf8_display;

// True when the text holds a lone surrogate (it has no faithful UTF-8 form).
bool has_lone_surrogate(std::u16string_view text);

}  // namespace ostrel::host
