// Conversion of names between the file system's bytes and UTF-16. Any name read from disk must
// come back to the very same bytes (bytes -> UTF-16 -> bytes is the identity), and a text that
// converts to bytes must convert back to the same text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "paths/name_text.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool has_nul = bytes.find('\0') != std::string_view::npos;

  const std::u16string text = scripting::bytes_to_utf16(bytes);
  const std::optional<std::string> back = scripting::utf16_to_bytes(text);
  if (has_nul) {
    fuzz::require(!back, "a name with an embedded NUL is refused, never cut short");
  } else {
    fuzz::require(back.has_value(), "every name read from disk converts back");
    fuzz::require(*back == bytes, "bytes -> UTF-16 -> bytes is the identity");
  }

  // The same input read as UTF-16 code units, as a host may hand over any of them.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  if (const std::optional<std::string> encoded = scripting::utf16_to_bytes(units)) {
    fuzz::require(encoded->find('\0') == std::string::npos, "no NUL reaches the file system");
    fuzz::require(scripting::bytes_to_utf16(*encoded) == units,
                  "UTF-16 -> bytes -> UTF-16 is the identity where the first step succeeds");
  }
  return 0;
}
