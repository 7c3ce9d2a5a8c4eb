/*
 * Puts a 14-byte file header in front of a bare device-independent bitmap. What has to be worked
 * out is where the pixels start: file header, bitmap header and palette added together. The
 * helpers read and write little-endian numbers without bounds checks, so the length tests must
 * come before the reads.
 */
#include "files/bitmap_file.h"

#include <string>

namespace ostrel::hostkit {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kCoreHeaderSize = 12;  // the old header, with 3-byte palette entries
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kBitFields = 3;

uint32_t read_u16(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8);
}
uint32_t read_u32(const std::vector<uint8_t>& b, size_t at) {
  return read_u16(b, at) | (read_u16(b, at + 2) << 16);
}
void put_u16(std::vector<uint8_t>& b, uint32_t value) {
  b.push_back(static_cast<uint8_t>(value));
  b.push_back(static_cast<uint8_t>(value >> 8));
}
void put_u32(std::vector<uint8_t>& b, uint32_t value) {
  put_u16(b, value & 0xFFFF);
  put_u16(b, value >> 16);
}

[[noreturn]] void not_a_bitmap(const std::string& why) {
  throw std::runtime_error("the resource is not a bitmap: " + why);
}

}  // namespace

std::vector<uint8_t> bitmap_file_bytes(const std::vector<uint8_t>& resource) {
  if (resource.size() >= kFileHeaderSize && resource[0] == 'B' && resource[1] == 'M')
    return resource;
  if (resource.size() < kCoreHeaderSize) not_a_bitmap("it is shorter than a bitmap header");
  const uint32_t header_size = read_u32(resource, 0);
  if (header_size != kCoreHeaderSize && header_size < kInfoHeaderSize)
    not_a_bitmap("its header size " + std::to_string(header_size) + " is unknown");
  // Once this passes, the reads below stay inside the resource: they end at byte 11 for the
  // 12-byte header and at byte 35 for the longer ones.
  if (header_size > resource.size()) not_a_bitmap("its header runs past its end");

  uint64_t palette_bytes;
  if (header_size == kCoreHeaderSize) {
    const uint32_t bit_count = read_u16(resource, 10);
    palette_bytes = bit_count <= 8 ? 3ull << bit_count : 0;
  } else {
    const uint32_t bit_count = read_u16(resource, 14);
    const uint32_t compression = read_u32(resource, 16);
    const uint32_t colours_used = read_u32(resource, 32);
    // A count of zero stands for the full palette of the depth: 4 bits give 16 colours, 64 bytes.
    // The sum is 64-bit because four times a large count would wrap in 32.
    const uint64_t colours = colours_used ? colours_used : (bit_count <= 8 ? 1ull << bit_count : 0);
    palette_bytes = 4 * colours;
    // Only the 40-byte header has its three colour masks after it; longer headers contain them.
    if (compression == kBitFields && header_size == kInfoHeaderSize) palette_bytes += 12;
  }
  const uint64_t pixels_at = kFileHeaderSize + header_size + palette_bytes;
  // Equality passes, so a bitmap without pixel bytes is accepted.
  if (pixels_at > kFileHeaderSize + resource.size()) not_a_bitmap("its palette runs past its end");
  const uint64_t file_size = kFileHeaderSize + resource.size();
  if (file_size > UINT32_MAX) not_a_bitmap("it is too large");

  std::vector<uint8_t> file;
  file.reserve(file_size);
  file.push_back('B');
  file.push_back('M');
  put_u32(file, static_cast<uint32_t>(file_size));
  put_u32(file, 0);  // two reserved words
  put_u32(file, static_cast<uint32_t>(pixels_at));
  file.insert(file.end(), resource.begin(), resource.end());
  return file;
}

}  // namespace ostrel::hostkit
