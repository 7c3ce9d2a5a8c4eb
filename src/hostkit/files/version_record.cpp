/*
 * Parses a version resource into fixed numbers, string tables and translations, and prints them as
 * indented text. The record is a tree: each node has three 16-bit words (length, value length,
 * type), a NUL-ended key, then a value and children on 4-byte boundaries. Reader decodes one node
 * at a time into offsets, and parse_version_record walks down the tree by key. Reads are
 * bounds-checked, and a malformed record throws, so the caller gets no partial result.
 * describe_version_record needs only the parsed record.
 */
#include "files/version_record.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "output/text.h"

namespace ostrel::hostkit {
namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
// The signature and the twelve fields that read_fixed takes, 4 bytes each: 52 bytes.
constexpr size_t kFixedSize = 13 * 4;

// One node of the tree, as offsets into the record.
struct Node {
  std::u16string key;
  uint16_t type = 0;
  // Counted from the start of the record, not of the node, and sizes are in bytes even for text.
  size_t value_at = 0, value_size = 0;
  size_t children_at = 0, end = 0;
};

class Reader {
 public:
  // Keeps the pointer without copying, so the data must outlive the reader.
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint16_t u16(size_t at) const {
    need(at, 2);
    return static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8));
  }
  uint32_t u32(size_t at) const {
    need(at, 4);
    return static_cast<uint32_t>(u16(at)) | (static_cast<uint32_t>(u16(at + 2)) << 16);
  }
  // UTF-16 text of `units` code units at `at`, without the NULs that end it.
  std::u16string text(size_t at, size_t units) const {
    need(at, units * 2);
    // Only NULs at the end are dropped; one in the middle stays in the text.
    std::u16string out;
    for (size_t i = 0; i < units; ++i) out.push_back(static_cast<char16_t>(u16(at + 2 * i)));
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }

  // The node at `at`, which must lie within [at, limit).
  Node node(size_t at, size_t limit) const {
    const size_t length = u16(at);
    // The length includes the six bytes of the three words. Refusing less also guarantees that
    // children moves forward with each node and comes to an end.
    if (length < 6 || at + length > limit)
      fail("a node at byte " + std::to_string(at) + " has the impossible length " +
           std::to_string(length));
    Node node;
    node.end = at + length;
    const size_t value_length = u16(at + 2);
    node.type = u16(at + 4);
    size_t cursor = at + 6;
    for (;;) {
      // The key must end inside its own node, even when the record goes on after it.
      if (cursor + 2 > node.end)
        fail("the key of the node at byte " + std::to_string(at) + " has no end");
      const char16_t unit = static_cast<char16_t>(u16(cursor));
      cursor += 2;
      if (unit == 0) break;
      node.key.push_back(unit);
    }
    // The root's key has 15 units and a NUL, 32 bytes, so it ends at byte 38 and the value starts
    // at 40.
    node.value_at = align(cursor);
    // Text values count UTF-16 units; some writers count bytes instead, which the node's
    // length tells apart.
    size_t value_size = node.type == 1 ? value_length * 2 : value_length;
    // "1.0" with its NUL is 4 units, 8 bytes. A writer that counts bytes stores 8, which doubled
    // to 16 would overrun the node while 8 fits, so 8 is taken as bytes.
    if (node.type == 1 && node.value_at + value_size > node.end &&
        node.value_at + value_length <= node.end)
      value_size = value_length;
    // An empty value is exempt, because rounding up can put value_at past the end of a node that
    // stops right after its key.
    if (value_size > 0 && node.value_at + value_size > node.end)
      fail("the value of " + utf16_to_utf8_display(node.key) + " runs past its node");
    node.value_size = value_size;
    node.children_at = align(value_size ? node.value_at + value_size : node.value_at);
    return node;
  }

  // The children of `parent`, in order.
  std::vector<Node> children(const Node& parent) const {
    std::vector<Node> out;
    // A remainder under 6 bytes cannot hold a node and is passed over. A node without children may
    // have children_at beyond its end, which gives an empty list.
    for (size_t at = parent.children_at; at + 6 <= parent.end;) {
      Node child = node(at, parent.end);
      // A node's length leaves out the padding after it, so the next sibling starts at the
      // rounded-up offset.
      at = align(child.end);
      out.push_back(std::move(child));
    }
    return out;
  }

  [[noreturn]] static void fail(const std::string& reason) {
    throw VersionRecordError("the version record is malformed: " + reason);
  }

 private:
  // Rounds up to a multiple of 4: 38 becomes 40, and 40 stays.
  static size_t align(size_t at) { return (at + 3) & ~size_t(3); }
  void need(size_t at, size_t count) const {
    // Compares by subtraction so that a large count cannot wrap the sum; the first test keeps the
    // subtraction from going below zero.
    if (at > size_ || count > size_ - at) fail("it ends before byte " + std::to_string(at + count));
  }
  const uint8_t* data_;
  size_t size_;
};

FixedFileInfo read_fixed(const Reader& reader, const Node& root) {
  if (root.value_size < kFixedSize) Reader::fail("the fixed part is too short");
  const size_t at = root.value_at;
  if (reader.u32(at) != kFixedSignature) Reader::fail("the fixed part lacks its signature");
  FixedFileInfo fixed;
  // The order here is the order in the record, so a field moved in this list would receive another
  // field's number.
  uint32_t* fields[] = {&fixed.struct_version,
                        &fixed.file_version_ms,
                        &fixed.file_version_ls,
                        &fixed.product_version_ms,
                        &fixed.product_version_ls,
                        &fixed.flags_mask,
                        &fixed.flags,
                        &fixed.os,
                        &fixed.type,
                        &fixed.subtype,
                        &fixed.date_ms,
                        &fixed.date_ls};
  // The first 4 skips the signature. The last field, index 11, is read at offset 48 and ends at
  // 52, the size checked above.
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = reader.u32(at + 4 + 4 * i);
  return fixed;
}

std::string hex32(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", value);
  return buffer;
}
std::string hex16(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04X", value);
  return buffer;
}

const char* os_name(uint32_t os) {
  switch (os) {
    case 0x00000000:
      return "unknown";
    case 0x00000004:
      return "32-bit Windows";
    case 0x00010004:
      return "32-bit Windows on MS-DOS";
    case 0x00040000:
      return "Windows NT";
    case 0x00040004:
      return "32-bit Windows on Windows NT";
    default:
      return "other";
  }
}

const char* file_type_name(uint32_t type) {
  switch (type) {
    case 0:
      return "unknown";
    case 1:
      return "application";
    case 2:
      return "dynamic-link library";
    case 3:
      return "device driver";
    case 4:
      return "font";
    case 5:
      return "virtual device";
    case 7:
      return "static-link library";
    default:
      return "other";
  }
}

std::string flag_names(uint32_t flags) {
  static const std::pair<uint32_t, const char*> kNames[] = {
      {0x01, "debug"},   {0x02, "prerelease"},    {0x04, "patched"},
      {0x08, "private"}, {0x10, "info inferred"}, {0x20, "special"}};
  // Flags of 0x03 give "debug, prerelease". A bit outside the table adds no name, but the caller
  // prints the raw number as well.
  std::string out;
  for (const auto& [bit, name] : kNames)
    if (flags & bit) out += std::string(out.empty() ? "" : ", ") + name;
  return out.empty() ? "none" : out;
}

std::string padded(const std::string& label, size_t width) {
  // A label that fills the column still gets one space, so it never runs into its value.
  return label.size() >= width ? label + " " : label + std::string(width - label.size(), ' ');
}

}  // namespace

VersionRecord parse_version_record(const uint8_t* data, size_t size) {
  const Reader reader(data, size);
  const Node root = reader.node(0, size);
  if (root.key != u"VS_VERSION_INFO") Reader::fail("the root is not VS_VERSION_INFO");
  VersionRecord record;
  // The fixed part may be absent; record.fixed then stays empty and the description says so.
  if (root.value_size > 0) record.fixed = read_fixed(reader, root);
  for (const Node& block : reader.children(root)) {
    if (block.key == u"StringFileInfo") {
      for (const Node& table_node : reader.children(block)) {
        StringTable table{table_node.key, {}};
        for (const Node& entry : reader.children(table_node)) {
          std::u16string value;
          // value_size is in bytes while text takes UTF-16 units, hence the half.
          if (entry.value_size > 0) value = reader.text(entry.value_at, entry.value_size / 2);
          table.strings.emplace_back(entry.key, std::move(value));
        }
        record.string_tables.push_back(std::move(table));
      }
    } else if (block.key == u"VarFileInfo") {
      for (const Node& var : reader.children(block)) {
        if (var.key != u"Translation") continue;
        // The value is a list of 4-byte pairs, language first and code page second; a remainder
        // shorter than a pair is ignored.
        for (size_t at = var.value_at; at + 4 <= var.value_at + var.value_size; at += 4)
          record.translations.emplace_back(reader.u16(at), reader.u16(at + 2));
      }
    }
  }
  return record;
}

std::string version_text(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

std::string describe_version_record(const VersionRecord& record, const std::string& indent) {
  constexpr size_t kWidth = 18;
  std::string out;
  auto line = [&](const std::string& label, const std::string& value) {
    out += indent + padded(label, kWidth) + value + "\n";
  };
  if (record.fixed) {
    const FixedFileInfo& f = *record.fixed;
    line("File version", version_text(f.file_version_ms, f.file_version_ls));
    line("Product version", version_text(f.product_version_ms, f.product_version_ls));
    line("File flags",
         hex32(f.flags) + " (" + flag_names(f.flags) + "; mask " + hex32(f.flags_mask) + ")");
    line("Operating system", hex32(f.os) + " (" + os_name(f.os) + ")");
    line("File type", hex32(f.type) + " (" + file_type_name(f.type) + ")");
    if (f.subtype) line("File subtype", hex32(f.subtype));
    // The two halves are printed as one 64-bit number, so the second loses its "0x".
    if (f.date_ms || f.date_ls) line("File date", hex32(f.date_ms) + hex32(f.date_ls).substr(2));
  } else {
    out += indent + "no fixed version numbers\n";
  }
  for (const StringTable& table : record.string_tables) {
    std::string heading = "String table " + utf16_to_utf8_display(table.name);
    // A name of eight characters is read as two hexadecimal halves: "040904B0" gives language
    // 0x0409 and code page 1200. A name of another length is shown without this reading.
    if (table.name.size() == 8) {
      const std::string name = utf16_to_utf8_display(table.name);
      char* end = nullptr;
      const unsigned long language = std::strtoul(name.substr(0, 4).c_str(), &end, 16);
      const unsigned long code_page = std::strtoul(name.substr(4).c_str(), &end, 16);
      heading += " (language " + hex16(static_cast<uint32_t>(language)) + ", code page " +
                 std::to_string(code_page) + ")";
    }
    out += indent + heading + "\n";
    for (const auto& [key, value] : table.strings)
      out += indent + "  " + padded(utf16_to_utf8_display(key), kWidth) + "\"" +
             utf16_to_utf8_display(value) + "\"\n";
  }
  for (const auto& [language, code_page] : record.translations)
    line("Translation", "language " + hex16(language) + ", code page " + std::to_string(code_page));
  return out;
}

}  // namespace ostrel::hostkit
