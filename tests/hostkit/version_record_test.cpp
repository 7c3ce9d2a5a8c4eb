// The version record reader, on records built here in the platform's layout.
#include "files/version_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::hostkit {
namespace {

// Builds one node: length, value length, type, key, padding, value, padding, children.
class NodeBuilder {
 public:
  // Lays a node out front to back and fills its header in last. Padding is counted from the node's
  // own start, which stays correct when it is nested because each child is placed at a multiple of
  // four. The caller gives value_length because its unit differs: text nodes count 16-bit units,
  // binary ones count bytes.
  static std::vector<uint8_t> node(std::u16string_view key, uint16_t type,
                                   const std::vector<uint8_t>& value, uint16_t value_length,
                                   const std::vector<std::vector<uint8_t>>& children = {}) {
    // Room for the three 16-bit header fields; the length is known only once the children are in.
    std::vector<uint8_t> out(6, 0);
    for (char16_t unit : key) put16(out, unit);
    put16(out, 0);
    pad(out);
    out.insert(out.end(), value.begin(), value.end());
    pad(out);
    for (const auto& child : children) {
      out.insert(out.end(), child.begin(), child.end());
      // Keeps the next sibling aligned.
      pad(out);
    }
    // The stored length covers the header, the children and the padding, that after the last part
    // included.
    set16(out, 0, static_cast<uint16_t>(out.size()));
    set16(out, 2, value_length);
    set16(out, 4, type);
    return out;
  }
  // The terminating zero belongs to the value, so "1" takes four bytes.
  static std::vector<uint8_t> text(std::u16string_view text) {
    std::vector<uint8_t> out;
    for (char16_t unit : text) put16(out, unit);
    put16(out, 0);
    return out;
  }
  static void put16(std::vector<uint8_t>& b, uint16_t v) {
    // Low byte first, whatever the byte order of the machine that runs the test.
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  static void put32(std::vector<uint8_t>& b, uint32_t v) {
    // The low half goes first too: 0xFEEF04BD becomes BD 04 EF FE.
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
  }

 private:
  static void pad(std::vector<uint8_t>& b) {
    while (b.size() % 4) b.push_back(0);
  }
  static void set16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
};

std::vector<uint8_t> sample_record() {
  using B = NodeBuilder;
  std::vector<uint8_t> fixed;
  for (uint32_t v :
       {0xFEEF04BDu, 0x00010000u, 0x000A0000u, 0u, 0x000A0000u, 0u, 0x3Fu, 0u, 4u, 2u, 0u, 0u, 0u})
    B::put32(fixed, v);
  auto string = [](std::u16string_view key, std::u16string_view value) {
    // The length counts units with the terminator: 7 for "Ostrel".
    return B::node(key, 1, B::text(value), static_cast<uint16_t>(value.size() + 1));
  };
  // The key spells a language and a code page in hexadecimal: 0409, and 04B0, which is 1200. The
  // last string has no value at all, and the reader must give it as an empty text.
  auto table = B::node(u"040904B0", 1, {}, 0,
                       {string(u"CompanyName", u"1"), string(u"ProductName", u"Ostrel"),
                        B::node(u"OLESelfRegister", 1, {}, 0)});
  std::vector<uint8_t> translation;
  B::put16(translation, 0x0409);
  B::put16(translation, 1200);
  // A binary value, so its length of 4 is in bytes: two 16-bit numbers.
  auto var = B::node(u"VarFileInfo", 1, {}, 0, {B::node(u"Translation", 0, translation, 4)});
  return B::node(u"VS_VERSION_INFO", 0, fixed, static_cast<uint16_t>(fixed.size()),
                 {B::node(u"StringFileInfo", 1, {}, 0, {table}), var});
}

TEST(HostVersionRecord, ReadsTheFixedPartTheStringTableAndTheTranslation) {
  const std::vector<uint8_t> bytes = sample_record();
  const VersionRecord record = parse_version_record(bytes.data(), bytes.size());
  ASSERT_TRUE(record.fixed);
  EXPECT_EQ(version_text(record.fixed->file_version_ms, record.fixed->file_version_ls), "10.0.0.0");
  EXPECT_EQ(record.fixed->os, 4u);
  EXPECT_EQ(record.fixed->type, 2u);
  ASSERT_EQ(record.string_tables.size(), 1u);
  EXPECT_EQ(record.string_tables[0].name, u"040904B0");
  using Strings = std::vector<std::pair<std::u16string, std::u16string>>;
  EXPECT_EQ(
      record.string_tables[0].strings,
      (Strings{{u"CompanyName", u"1"}, {u"ProductName", u"Ostrel"}, {u"OLESelfRegister", u""}}));
  ASSERT_EQ(record.translations.size(), 1u);
  EXPECT_EQ(record.translations[0], (std::pair<uint16_t, uint16_t>{0x0409, 1200}));

  const std::string printed = describe_version_record(record, "");
  EXPECT_NE(printed.find("File version      10.0.0.0\n"), std::string::npos) << printed;
  // The name of the table is taken apart for display, 04B0 turning into decimal 1200.
  EXPECT_NE(printed.find("String table 040904B0 (language 0x0409, code page 1200)"),
            std::string::npos);
  EXPECT_NE(printed.find("32-bit Windows"), std::string::npos);
  EXPECT_NE(printed.find("dynamic-link library"), std::string::npos);
}

TEST(HostVersionRecord, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
  const std::vector<uint8_t> whole = sample_record();
  // Runs through each shorter length, from the empty record to one byte missing.
  for (size_t size = 0; size < whole.size(); ++size) {
    // A copy of exactly `size` bytes, so the sanitizer sees any read past it.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    EXPECT_THROW(parse_version_record(cut.data(), cut.size()), VersionRecordError) << size;
  }
}

TEST(HostVersionRecord, RefusesLengthsThatPointOutside) {
  std::vector<uint8_t> bytes = sample_record();
  // The root now claims 65535 bytes, while the record has 344.
  bytes[0] = 0xFF;  // the root claims more than there is
  bytes[1] = 0xFF;
  EXPECT_THROW(parse_version_record(bytes.data(), bytes.size()), VersionRecordError);
  bytes = sample_record();
  bytes[2] = 0xFF;  // the fixed part claims to be longer than its node
  EXPECT_THROW(parse_version_record(bytes.data(), bytes.size()), VersionRecordError);
  bytes = sample_record();
  // The header takes 6 bytes and the key 32 with its terminator; padded from 38 to 40, that is
  // where the signature begins.
  bytes[40] ^= 0xFF;  // the signature of the fixed part
  EXPECT_THROW(parse_version_record(bytes.data(), bytes.size()), VersionRecordError);
}

}  // namespace
}  // namespace ostrel::hostkit
