// The version record of a library: the platform's VS_VERSIONINFO layout, read bounds-checked.
//
// The record is a tree of nodes, each: total length (16 bits), value length, value type
// (0 binary, 1 text), a NUL-terminated UTF-16 key, padding to 32 bits, the value, padding,
// then the children up to the total length. The root "VS_VERSION_INFO" holds the fixed
// version numbers; its children "StringFileInfo" (string tables named by language and code
// page) and "VarFileInfo" (the translations).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::hostkit {

struct FixedFileInfo {
  uint32_t struct_version = 0;
  uint32_t file_version_ms = 0, file_version_ls = 0;
  uint32_t product_version_ms = 0, product_version_ls = 0;
  uint32_t flags_mask = 0, flags = 0;
  uint32_t os = 0, type = 0, subtype = 0;
  uint32_t date_ms = 0, date_ls = 0;
};

struct StringTable {
  std::u16string name;  // eight hex digits: language, then code page ("040904B0")
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

struct VersionRecord {
  std::optional<FixedFileInfo> fixed;
  std::vector<StringTable> string_tables;
  std::vector<std::pair<uint16_t, uint16_t>> translations;  // language, code page
};

class VersionRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws VersionRecordError naming the first fault; reads nothing outside [data, data + size).
VersionRecord parse_version_record(const uint8_t* data, size_t size);

// "10.0.0.0"
std::string version_text(uint32_t most_significant, uint32_t least_significant);

// The printed form of the record, one line per field, each line indented by `indent`.
std::string describe_version_record(const VersionRecord& record, const std::string& indent);

}  // namespace ostrel::hostkit
