// Text of names and paths between UTF-16 and the file system's bytes.
//
// Bytes that are not valid UTF-8 travel as the lone surrogates U+DC80..U+DCFF, one per byte,
// so that any name read from disk comes back to the very same bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ostrel/com/bstr.h"

namespace ostrel::scripting {

// UTF-16 to bytes; nullopt for an embedded NUL or ill-formed UTF-16 other than the escapes.
std::optional<std::string> utf16_to_bytes(std::u16string_view text);

// Bytes to UTF-16; never fails.
inline std::u16string bytes_to_utf16(std::string_view bytes) {
  return com::utf8_to_utf16_escaped(bytes);
}

}  // namespace ostrel::scripting
