/*
 * Feeds a table of texts to the hexadecimal reader and compares the number and the count of
 * characters read, from which a caller can tell where the rest of its text begins.
 */
#include "ostrel/com/hex_number.h"

#include <gtest/gtest.h>

namespace {

TEST(HexNumber, ReadsOneToEightLeadingDigits) {
  struct Case {
    std::string_view text;
    std::optional<uint32_t> value;
    size_t digits;
  };
  // Nine digits are refused for their number, not their value: 000000001 would fit into 32 bits.
  const Case cases[] = {
      {"0", 0, 1},
      {"ffffFFFF", 0xFFFFFFFF, 8},
      {"00000020", 0x20, 8},
      {"12z", 0x12, 2},  // the caller decides what may follow
      {"000000001", std::nullopt, 0},
      {"100000000", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"0x1", 0, 1},  // no prefix: "0x" is the digit 0 and then text
      {"-1", std::nullopt, 0},
      {"+1", std::nullopt, 0},
      {" 1", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const std::optional<ostrel::com::HexNumber> read = ostrel::com::read_hex_number(c.text);
    ASSERT_EQ(read.has_value(), c.value.has_value()) << c.text;
    if (!read) continue;
    EXPECT_EQ(read->value, *c.value) << c.text;
    EXPECT_EQ(read->digits, c.digits) << c.text;
  }
}

}  // namespace
