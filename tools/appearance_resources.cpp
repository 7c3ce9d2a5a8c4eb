// The control's appearance as resources:
//   ostrel-appearance dib BMP OUTPUT      the bitmap resource: the .bmp file without its
//                                         14-byte file header, as the platform stores bitmaps
//   ostrel-appearance placeholders BMP GIF   stand-ins of the right sizes and formats, for
//                                         builds made before the real pictures are checked in
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void u16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(Bytes& b, uint32_t v) {
  u16(b, v & 0xFFFF);
  u16(b, v >> 16);
}

bool write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// 16 by 15 pixels, 24 bits, uncompressed, bottom-up: a blue bar on black.
Bytes placeholder_bitmap() {
  constexpr uint32_t width = 16, height = 15, row = width * 3;
  Bytes b = {'B', 'M'};
  u32(b, 14 + 40 + row * height);
  u32(b, 0);
  u32(b, 14 + 40);
  u32(b, 40);
  u32(b, width);
  u32(b, height);
  u16(b, 1);
  u16(b, 24);
  u32(b, 0);  // BI_RGB
  u32(b, row * height);
  u32(b, 2835);
  u32(b, 2835);
  u32(b, 0);
  u32(b, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      bool blue = x >= 3 && x <= 12 && y >= 5 && y <= 9;
      b.push_back(blue ? 0xFF : 0);  // blue, green, red
      b.push_back(0);
      b.push_back(0);
    }
  return b;
}

// 30 by 30 pixels, GIF89a with a 256-colour global palette and no transparency: a mottled
// orange and yellow ground with a blue bar. The image data uses literal codes only, with a
// clear code often enough that the code size stays at 9 bits.
Bytes placeholder_picture() {
  constexpr uint32_t side = 30;
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  u16(b, side);
  u16(b, side);
  b.push_back(0xF7);  // global palette of 2^(7+1) colours
  b.push_back(0);
  b.push_back(0);
  for (int i = 0; i < 256; ++i) {
    uint8_t rgb[3] = {0, 0, 0};
    if (i == 0) rgb[0] = 0xFF, rgb[1] = 0x8C;                 // orange
    if (i == 1) rgb[0] = 0xFF, rgb[1] = 0xD7;                 // yellow
    if (i == 2) rgb[2] = 0xFF, rgb[0] = 0x20, rgb[1] = 0x40;  // blue
    b.insert(b.end(), rgb, rgb + 3);
  }
  b.push_back(0x2C);
  u16(b, 0);
  u16(b, 0);
  u16(b, side);
  u16(b, side);
  b.push_back(0);
  b.push_back(8);  // minimum code size

  Bytes codes;
  uint32_t bits = 0, nbits = 0;
  auto emit = [&](uint32_t code) {
    bits |= code << nbits;
    nbits += 9;
    while (nbits >= 8) {
      codes.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      nbits -= 8;
    }
  };
  for (uint32_t i = 0; i < side * side; ++i) {
    if (i % 250 == 0) emit(256);
    uint32_t x = i % side, y = i / side;
    bool blue = x >= 6 && x <= 23 && y >= 12 && y <= 17;
    emit(blue ? 2 : ((x * 7 + y * 13) % 5 < 2 ? 1 : 0));
  }
  emit(257);
  if (nbits) codes.push_back(static_cast<uint8_t>(bits));
  for (size_t at = 0; at < codes.size(); at += 255) {
    size_t n = std::min<size_t>(255, codes.size() - at);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), codes.begin() + static_cast<long>(at),
             codes.begin() + static_cast<long>(at + n));
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

int dib(const std::string& in_path, const std::string& out_path) {
  std::ifstream in(in_path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') {
    std::cerr << "ostrel-appearance: " << in_path << " is not a .bmp file\n";
    return 1;
  }
  return write(out_path, Bytes(file.begin() + 14, file.end())) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "dib") return dib(args[1], args[2]);
  if (args.size() == 3 && args[0] == "placeholders")
    return write(args[1], placeholder_bitmap()) && write(args[2], placeholder_picture()) ? 0 : 1;
  std::cerr << "usage: ostrel-appearance dib BMP OUTPUT | placeholders BMP GIF\n";
  return 2;
}
