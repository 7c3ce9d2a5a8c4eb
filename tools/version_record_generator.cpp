// Writes the version record of Quorvane.ocx in the platform's VS_VERSIONINFO layout:
// ostrel-version-gen OUTPUT
//
// Each node is: total length, value length, value type (0 binary, 1 text), a NUL-terminated
// UTF-16 key, padding to 32 bits, the value, padding to 32 bits, then its children. A text
// value's length counts UTF-16 units, its NUL included.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFileFlagsMask = 0x3F;
constexpr uint32_t kOsWindows32 = 0x00000004;  // VOS__WINDOWS32
constexpr uint32_t kFileTypeDll = 0x00000002;  // VFT_DLL
constexpr uint16_t kLanguage = 0x0409;         // English (United States)
constexpr uint16_t kCodePage = 1200;           // UTF-16

class Bytes {
 public:
  void u16(uint16_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    b_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void text(const std::u16string& s) {
    for (char16_t c : s) u16(c);
    u16(0);
  }
  void align() {
    while (b_.size() % 4) b_.push_back(0);
  }
  void append(const std::vector<uint8_t>& other) {
    b_.insert(b_.end(), other.begin(), other.end());
  }
  size_t size() const { return b_.size(); }
  std::vector<uint8_t>& raw() { return b_; }

 private:
  std::vector<uint8_t> b_;
};

enum class ValueType : uint16_t { kBinary = 0, kText = 1 };

// One node; its children are nodes already built, each padded to 32 bits before the next.
std::vector<uint8_t> node(const std::u16string& key, ValueType type, uint16_t value_length,
                          const std::vector<uint8_t>& value,
                          const std::vector<std::vector<uint8_t>>& children) {
  Bytes b;
  b.u16(0);  // length, patched below
  b.u16(value_length);
  b.u16(static_cast<uint16_t>(type));
  b.text(key);
  b.align();
  b.append(value);
  for (const auto& child : children) {
    b.align();
    b.append(child);
  }
  auto& raw = b.raw();
  raw[0] = static_cast<uint8_t>(raw.size());
  raw[1] = static_cast<uint8_t>(raw.size() >> 8);
  return std::move(raw);
}

std::vector<uint8_t> string_entry(const std::u16string& key, const std::u16string& value) {
  Bytes v;
  v.text(value);
  return node(key, ValueType::kText, static_cast<uint16_t>(value.size() + 1), v.raw(), {});
}

std::vector<uint8_t> fixed_file_info() {
  Bytes f;
  const uint32_t version_ms = 10u << 16 | 0, version_ls = 0u << 16 | 0;  // 10.0.0.0
  for (uint32_t v : {kFixedSignature, kFixedStructVersion, version_ms, version_ls, version_ms,
                     version_ls, kFileFlagsMask, 0u /* no flags */, kOsWindows32, kFileTypeDll,
                     0u /* subtype */, 0u, 0u /* date */})
    f.u32(v);
  return std::move(f.raw());
}

std::vector<uint8_t> version_record() {
  const std::vector<std::pair<std::u16string, std::u16string>> strings = {
      {u"CompanyName", u"1"},         {u"ProductName", u"Ostrel"},
      {u"FileVersion", u"10.00"},     {u"ProductVersion", u"10.00"},
      {u"InternalName", u"Quorvane"}, {u"OriginalFilename", u"Quorvane.ocx"},
      {u"OLESelfRegister", u""},  // marks the library as self-registering
  };
  std::vector<std::vector<uint8_t>> entries;
  for (const auto& [key, value] : strings) entries.push_back(string_entry(key, value));
  auto table = node(u"040904B0", ValueType::kText, 0, {}, entries);
  auto string_file_info = node(u"StringFileInfo", ValueType::kText, 0, {}, {table});

  Bytes translation;
  translation.u16(kLanguage);
  translation.u16(kCodePage);
  auto var = node(u"Translation", ValueType::kBinary, 4, translation.raw(), {});
  auto var_file_info = node(u"VarFileInfo", ValueType::kText, 0, {}, {var});

  auto fixed = fixed_file_info();
  return node(u"VS_VERSION_INFO", ValueType::kBinary, static_cast<uint16_t>(fixed.size()), fixed,
              {string_file_info, var_file_info});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ostrel-version-gen OUTPUT\n";
    return 2;
  }
  std::vector<uint8_t> bytes = version_record();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "ostrel-version-gen: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
