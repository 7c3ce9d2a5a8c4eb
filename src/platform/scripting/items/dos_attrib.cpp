/*
 * Converts a stored DOS attribute value between its bytes and a number, in a hex text form or a
 * versioned little-endian binary form. Parsing picks the form by whether anything follows the
 * first NUL, and for the binary one keeps the leading text, version and record. Encoding rebuilds
 * the header from those parts and patches the attribute inside the record. Both directions depend
 * on the same padding steps and table of record shapes.
 */
#include "items/dos_attrib.h"

#include <cstdio>
#include <optional>

#include "ostrel/com/hex_number.h"

namespace ostrel::scripting {
namespace {

constexpr uint32_t kAttribValid = 0x1;  // the record's flag word: the attribute is set

uint16_t read_u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               (static_cast<unsigned char>(b[at + 1]) << 8));
}

uint32_t read_u32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Overwrites four bytes that must already exist, whereas write_u16 appends.
void write_u32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void write_u16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}

// Rounds up to a multiple of `to`: align(5, 4) is 8, align(8, 4) stays 8.
size_t align(size_t offset, size_t to) {
  return (offset + to - 1) / to * to;
}

// "0x" and one to eight hexadecimal digits, the whole text.
std::optional<uint32_t> parse_hex(std::string_view text) {
  if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  const std::optional<com::HexNumber> number = com::read_hex_number(text.substr(2));
  if (!number || number->digits != text.size() - 2) return std::nullopt;
  return number->value;
}

// Size of each version's record up to the end of its fixed fields, and where its attribute is.
struct RecordShape {
  size_t size;
  size_t attrib_at;
  bool has_valid_flags;
};

std::optional<RecordShape> shape_of(uint16_t version) {
  switch (version) {
    case 0xFFFF:
      return RecordShape{4, 0, false};
    case 1:  // attrib, ea_size, size, alloc_size, create_time, change_time
      return RecordShape{40, 0, false};
    case 2:  // flags, attrib, ea_size, size, alloc_size, three times, then a name
      return RecordShape{52, 4, false};
    case 3:  // valid_flags, attrib, ea_size, size, alloc_size, create_time, change_time
      return RecordShape{44, 4, true};
    case 4:  // valid_flags, attrib, itime, create_time
      return RecordShape{24, 4, true};
    case 5:  // valid_flags, attrib, create_time
      return RecordShape{16, 4, true};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<DosAttrib> parse_dos_attrib(std::string_view bytes) {
  size_t nul = bytes.find('\0');
  std::string_view hex = bytes.substr(0, nul);
  DosAttrib out;
  if (nul == std::string_view::npos || nul + 1 == bytes.size()) {
    auto v = parse_hex(hex);
    if (!v) return std::nullopt;
    out.attrib = *v;
    return out;
  }
  // With "0x22" the NUL is at 4, so the versions start at 6 and end at 10, and the record starts
  // at 12.
  size_t at = align(nul + 1, 2);
  if (at + 4 > bytes.size()) return std::nullopt;
  uint16_t version = read_u16(bytes, at);
  if (read_u16(bytes, at + 2) != version) return std::nullopt;
  auto shape = shape_of(version);
  if (!shape) return std::nullopt;
  at = align(at + 4, 4);
  // The first test keeps the unsigned subtraction from wrapping when padding runs past the end.
  if (at > bytes.size() || bytes.size() - at < shape->size) return std::nullopt;
  out.binary = true;
  out.hex = std::string(hex);
  out.version = version;
  out.record = std::string(bytes.substr(at));
  // Without the valid bit the leading text supplies the attribute; if that does not parse either,
  // it stays 0 and the parse still succeeds.
  bool valid = !shape->has_valid_flags || (read_u32(out.record, 0) & kAttribValid);
  if (valid) {
    out.attrib = read_u32(out.record, shape->attrib_at);
  } else if (auto v = parse_hex(hex)) {
    out.attrib = *v;
  }
  return out;
}

std::string dos_attrib_text(uint32_t attrib) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", attrib);
  return text;
}

std::string encode_dos_attrib(const DosAttrib& stored, uint32_t attrib) {
  if (!stored.binary) return dos_attrib_text(attrib);
  auto shape = shape_of(stored.version);
  // An empty leading text stays empty. Otherwise its new length may move the record, so the
  // padding is computed afresh.
  std::string out = stored.hex.empty() ? std::string() : dos_attrib_text(attrib);
  out += '\0';
  out.resize(align(out.size(), 2), '\0');
  write_u16(out, stored.version);
  write_u16(out, stored.version);
  out.resize(align(out.size(), 4), '\0');
  size_t record_at = out.size();
  out += stored.record;
  if (shape) {
    write_u32(out, record_at + shape->attrib_at, attrib);
    // Marks the attribute as set; otherwise parse_dos_attrib would ignore the value just written
    // to the record.
    if (shape->has_valid_flags) write_u32(out, record_at, read_u32(out, record_at) | kAttribValid);
  }
  return out;
}

}  // namespace ostrel::scripting
