// Hexadecimal numbers in text: the one reader for the registry file's dword values and the
// service's stored DOS flags.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel::com {

struct HexNumber {
  uint32_t value;
  size_t digits;  // how many characters of the text it took
};

// The number that the hexadecimal digits at the start of `text` spell, in either case, with
// no sign and no "0x"; nullopt when the text starts with no digit or with more than eight.
inline std::optional<HexNumber> read_hex_number(std::string_view text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
  const size_t digits = static_cast<size_t>(stop - text.data());
  if (digits == 0 || digits > 8 || error != std::errc()) return std::nullopt;
  return HexNumber{value, digits};
}

}  // namespace ostrel::com
