/*
 * Checks the reading and rewriting of a stored DOS attribute, in its plain hex text form and in
 * Samba's binary form. The binary inputs are built here byte by byte: record_for makes the record
 * for a version and samba_blob puts the text, version words and padding before it. Each blob goes
 * through parse_dos_attrib, and the round trip then passes the result to encode_dos_attrib and
 * compares the bytes with a blob built anew.
 */
#include <gtest/gtest.h>

#include "items/dos_attrib.h"

namespace ostrel::scripting {
namespace {

// Low byte first, whatever the host's order: 0x1234 gives 34 12. The braces list the two
// characters, so a zero byte is kept.
std::string u16le(uint16_t v) {
  return {char(v & 0xFF), char(v >> 8)};
}
std::string u32le(uint32_t v) {
  return u16le(uint16_t(v & 0xFFFF)) + u16le(uint16_t(v >> 16));
}

// Samba's binary form: hex text with NUL, pad to 2, version twice, pad to 4, the record.
std::string samba_blob(const std::string& hex, uint16_t version, const std::string& record) {
  // For "0x22" the text and its NUL take 5 bytes, padded to 6; the version words end at 10 and the
  // record starts at 12.
  std::string out = hex + '\0';
  if (out.size() % 2) out += '\0';
  out += u16le(version) + u16le(version);
  while (out.size() % 4) out += '\0';
  return out + record;
}

const std::string kTime = "\x11\x22\x33\x44\x55\x66\x77\x08";  // a creation time to keep

std::string record_for(uint16_t version, uint32_t attrib, uint32_t valid = 1) {
  // The 0xFFFF record holds nothing but the attribute, and only versions 3 and up carry the valid
  // word; the others ignore that argument.
  switch (version) {
    case 0xFFFF:
      return u32le(attrib);
    case 1:
      return u32le(attrib) + u32le(0) + std::string(16, '\0') + kTime + std::string(8, '\0');
    case 2:
      return u32le(0) + u32le(attrib) + u32le(0) + std::string(16, '\0') + kTime +
             std::string(16, '\0') + std::string("n\0", 2);
    case 3:
      return u32le(valid) + u32le(attrib) + u32le(0) + std::string(16, '\0') + kTime +
             std::string(8, '\0');
    case 4:
      return u32le(valid) + u32le(attrib) + std::string(8, '\0') + kTime;
    default:
      return u32le(valid) + u32le(attrib) + kTime;
  }
}

TEST(DosAttrib, ReadsTheTextForm) {
  // The second text ends in a NUL that only the explicit length of 4 keeps.
  struct Case {
    std::string bytes;
    uint32_t attrib;
  } cases[] = {{"0x22", 0x22}, {std::string("0x2\0", 4), 2}, {"0X20", 0x20}, {"0x0", 0}};
  for (auto& c : cases) {
    auto parsed = parse_dos_attrib(c.bytes);
    ASSERT_TRUE(parsed) << c.bytes;
    EXPECT_FALSE(parsed->binary);
    EXPECT_EQ(parsed->attrib, c.attrib);
  }
  EXPECT_EQ(dos_attrib_text(0x22), "0x22");
}

TEST(DosAttrib, ReadsEverySambaVersionAndRewritesOnlyTheAttribute) {
  for (uint16_t version :
       {uint16_t(0xFFFF), uint16_t(1), uint16_t(2), uint16_t(3), uint16_t(4), uint16_t(5)}) {
    for (const std::string hex : {"", "0x22"}) {
      std::string blob = samba_blob(hex, version, record_for(version, 0x22));
      auto parsed = parse_dos_attrib(blob);
      ASSERT_TRUE(parsed) << version;
      EXPECT_TRUE(parsed->binary);
      EXPECT_EQ(parsed->attrib, 0x22u) << version;

      // The new text can be shorter, which moves the record: behind "0x22" it starts at 12, behind
      // "0x4" at 8. The padding has to be worked out again.
      std::string rewritten = encode_dos_attrib(*parsed, 0x4);
      auto again = parse_dos_attrib(rewritten);
      ASSERT_TRUE(again) << version;
      EXPECT_EQ(again->attrib, 0x4u);
      EXPECT_EQ(again->version, version);
      if (version != 0xFFFF) {
        EXPECT_NE(rewritten.find(kTime), std::string::npos) << version;
      }
      // Nothing but the attribute (and the hex text mirroring it) changed.
      std::string expected =
          samba_blob(hex.empty() ? "" : "0x4", version, record_for(version, 0x4));
      EXPECT_EQ(rewritten, expected) << version;
    }
  }
}

TEST(DosAttrib, AttributeNotMarkedValidFallsBackToTheText) {
  // The valid word is 0, so the record's 0x20 must lose to the text's 2.
  auto parsed = parse_dos_attrib(samba_blob("0x2", 3, record_for(3, 0x20, 0)));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->attrib, 2u);
}

TEST(DosAttrib, RefusesMalformedBytes) {
  std::string cases[] = {
      "",
      "22",
      "0x",
      "0xZZ",
      "0x123456789",
      samba_blob("", 3, record_for(3, 1)).substr(0, 20),  // record cut short
      samba_blob("", 9, std::string(40, '\0')),           // unknown version
      std::string("\0\0\x03\0\x04\0", 6),                 // level differs from version
      std::string("\0", 1) + "\x05",
  };
  for (auto& bytes : cases) EXPECT_FALSE(parse_dos_attrib(bytes)) << bytes.size();
}

}  // namespace
}  // namespace ostrel::scripting
