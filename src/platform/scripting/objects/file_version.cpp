#include "objects/file_version.h"

#include <string_view>

#include "ostrel/com/error.h"
#include "ostrel/com/resources.h"

namespace ostrel::scripting {
namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
// The root node: total length, value length and type (16 bits each), then the key
// "VS_VERSION_INFO" and its NUL in UTF-16, padded to 32 bits: the fixed part starts at 40.
constexpr size_t kKeyOffset = 6;
constexpr std::u16string_view kRootKey = u"VS_VERSION_INFO";
constexpr size_t kFixedOffset = 40;
constexpr size_t kFixedSize = 52;

uint16_t u16_at(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t u32_at(const uint8_t* p) {
  return u16_at(p) | static_cast<uint32_t>(u16_at(p + 2)) << 16;
}

}  // namespace

std::optional<std::string> file_version_of_record(const uint8_t* data, size_t size) {
  if (size < kFixedOffset + kFixedSize) return std::nullopt;
  if (u16_at(data) < kFixedOffset + kFixedSize || u16_at(data) > size) return std::nullopt;
  if (u16_at(data + 2) < kFixedSize) return std::nullopt;
  for (size_t i = 0; i <= kRootKey.size(); ++i) {
    const char16_t expected = i < kRootKey.size() ? kRootKey[i] : u'\0';
    if (u16_at(data + kKeyOffset + 2 * i) != expected) return std::nullopt;
  }
  const uint8_t* fixed = data + kFixedOffset;
  if (u32_at(fixed) != kFixedSignature) return std::nullopt;
  const uint32_t ms = u32_at(fixed + 8), ls = u32_at(fixed + 12);
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

std::string file_version_of(int fd) {
  // The file checked is read through its descriptor: its name is not looked up again.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    std::vector<uint8_t> record = com::read_library_resource(path, "VERSION", 1);
    return file_version_of_record(record.data(), record.size()).value_or("");
  } catch (const com::ComError&) {
    return {};  // not a library, or one without a version record
  }
}

}  // namespace ostrel::scripting
