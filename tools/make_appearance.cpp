// Draws the control's two pictures and writes them into a folder:
//   picture.gif  GIF89a, 30 by 30, exactly 1,821 bytes, a global palette of 256 colours and
//                no transparent colour: "OQ" in blue on a mottled orange and yellow ground;
//   toolbox.bmp  16 by 15, 24 bits per pixel, uncompressed, bottom-up: "OQ" in blue on black.
// The output is the same on every run (the mottling comes from a fixed-seed generator), so
// the checked-in files can be compared with a fresh run.
//
//   ostrel_make_appearance FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kSide = 30;
constexpr size_t kGifSize = 1821;

// Palette: 0..7 the mottled ground from deep orange to yellow, 8 the letters' blue, 9 a
// darker blue for their edges; the rest a quiet ramp that keeps the palette at 256.
constexpr int kGroundShades = 8;
constexpr uint8_t kBlue = 8;
constexpr uint8_t kDarkBlue = 9;

struct Rgb {
  uint8_t r, g, b;
};

std::vector<Rgb> palette() {
  std::vector<Rgb> colours(256);
  for (int i = 0; i < kGroundShades; ++i) {
    const double t = i / double(kGroundShades - 1);  // 0 orange .. 1 yellow
    colours[i] = {255, uint8_t(130 + t * 105), uint8_t(10 + t * 50)};
  }
  colours[kBlue] = {20, 60, 220};
  colours[kDarkBlue] = {10, 30, 140};
  for (int i = 10; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(i / 2 + 64), uint8_t(255 - i)};
  return colours;
}

// A small fixed-seed generator, so the mottling never changes between runs or platforms.
struct Mottle {
  uint32_t state = 0x2F6B3A1Du;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// Coverage of a letter at the centre of pixel (x, y) in a box of the given size: the ring
// of an ellipse for O; the same with a tail for Q.
bool ring(double x, double y, double cx, double cy, double rx, double ry, double thickness) {
  const double outer = std::pow((x - cx) / rx, 2) + std::pow((y - cy) / ry, 2);
  const double inner =
      std::pow((x - cx) / (rx - thickness), 2) + std::pow((y - cy) / (ry - thickness), 2);
  return outer <= 1.0 && inner >= 1.0;
}
bool tail(double x, double y, double x0, double y0, double x1, double y1, double width) {
  const double dx = x1 - x0, dy = y1 - y0;
  const double t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
  if (t < 0 || t > 1) return false;
  const double px = x0 + t * dx - x, py = y0 + t * dy - y;
  return px * px + py * py <= width * width / 4;
}

// Letter mask for an image of `width` by `height`, coordinates scaled from a 30 by 30 design.
bool letter_at(int px, int py, int width, int height) {
  const double x = (px + 0.5) * 30.0 / width, y = (py + 0.5) * 30.0 / height;
  const bool o = ring(x, y, 8.0, 15.0, 6.5, 10.0, 2.6);
  const bool q = ring(x, y, 22.0, 15.0, 6.5, 10.0, 2.6) || tail(x, y, 22.5, 19.5, 28.5, 27.5, 2.8);
  return o || q;
}

std::vector<uint8_t> picture_pixels() {
  std::vector<uint8_t> pixels(kSide * kSide);
  // The ground: coarse blobs of 3 by 3 pixels with a drift from orange at the top left to
  // yellow at the bottom right, each blob jittered by the generator.
  Mottle random;
  std::vector<int> blobs(10 * 10);
  for (int& b : blobs) b = int(random.next() % 5) - 2;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int drift = (x + y) * (kGroundShades - 1) / (2 * (kSide - 1));
      int shade = drift + blobs[(y / 3) * 10 + x / 3];
      shade = shade < 0 ? 0 : shade >= kGroundShades ? kGroundShades - 1 : shade;
      pixels[y * kSide + x] = uint8_t(shade);
    }
  }
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (letter_at(x, y, kSide, kSide)) pixels[y * kSide + x] = kBlue;
  // A dark edge where a letter meets the ground, so the letters stand out on yellow.
  std::vector<uint8_t> edged = pixels;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if (pixels[y * kSide + x] != kBlue) continue;
      const bool edge = (x > 0 && pixels[y * kSide + x - 1] < kGroundShades) ||
                        (y > 0 && pixels[(y - 1) * kSide + x] < kGroundShades);
      if (edge) edged[y * kSide + x] = kDarkBlue;
    }
  }
  return edged;
}

// Variable-length-code LZW as GIF uses it, codes packed least significant bit first.
Bytes lzw(const std::vector<uint8_t>& pixels, int min_code_size) {
  const int clear = 1 << min_code_size, end = clear + 1;
  Bytes out;
  uint32_t bits = 0;
  int bit_count = 0;
  int code_size = min_code_size + 1;
  auto emit = [&](int code) {
    bits |= uint32_t(code) << bit_count;
    bit_count += code_size;
    while (bit_count >= 8) {
      out.push_back(uint8_t(bits));
      bits >>= 8;
      bit_count -= 8;
    }
  };
  // The dictionary: (prefix code, next pixel) -> code.
  std::vector<int> table(4096 * 256, -1);
  int next_code = end + 1;
  emit(clear);
  int prefix = pixels[0];
  for (size_t i = 1; i < pixels.size(); ++i) {
    const uint8_t k = pixels[i];
    const int found = table[size_t(prefix) * 256 + k];
    if (found >= 0) {
      prefix = found;
      continue;
    }
    emit(prefix);
    if (next_code < 4096) {
      table[size_t(prefix) * 256 + k] = next_code++;
      // The decoder widens its codes one code later than the encoder adds the entry.
      if (next_code - 1 == (1 << code_size) && code_size < 12) ++code_size;
    } else {
      emit(clear);
      std::fill(table.begin(), table.end(), -1);
      next_code = end + 1;
      code_size = min_code_size + 1;
    }
    prefix = k;
  }
  emit(prefix);
  emit(end);
  if (bit_count > 0) out.push_back(uint8_t(bits));
  return out;
}

void sub_blocks(Bytes& out, const Bytes& data) {
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  out.push_back(0);
}

void u16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void u32(Bytes& b, uint32_t v) {
  u16(b, v & 0xFFFF);
  u16(b, v >> 16);
}

Bytes picture() {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  u16(gif, kSide);
  u16(gif, kSide);
  gif.push_back(0xF7);  // global palette, 8 bits of colour resolution, 2^(7+1) entries
  gif.push_back(0);     // background colour index
  gif.push_back(0);     // square pixels
  for (const Rgb& c : palette()) {
    gif.push_back(c.r);
    gif.push_back(c.g);
    gif.push_back(c.b);
  }
  Bytes image = {0x2C};
  u16(image, 0);
  u16(image, 0);
  u16(image, kSide);
  u16(image, kSide);
  image.push_back(0);  // no local palette, not interlaced
  image.push_back(8);  // LZW minimum code size
  sub_blocks(image, lzw(picture_pixels(), 8));
  // A comment brings the file to its fixed size. It costs its introducer and label, its
  // text with one length byte per sub-block of up to 255 bytes, and the closing empty block.
  const size_t fixed = gif.size() + image.size() + 1;  // + trailer
  auto comment_cost = [](size_t text) { return 3 + text + (text + 254) / 255; };
  size_t text = kGifSize > fixed ? kGifSize - fixed : 0;
  while (text > 0 && comment_cost(text) > kGifSize - fixed) --text;
  if (text == 0 || fixed + comment_cost(text) != kGifSize) {
    std::fprintf(stderr, "the image takes %zu bytes, which leaves no exact room\n", fixed);
    return {};
  }
  const std::string words = "Ostrel Quorvane: a file and a folder. ";
  Bytes comment;
  for (size_t i = 0; i < text; ++i) comment.push_back(uint8_t(words[i % words.size()]));
  gif.push_back(0x21);
  gif.push_back(0xFE);
  sub_blocks(gif, comment);
  gif.insert(gif.end(), image.begin(), image.end());
  gif.push_back(0x3B);
  return gif;
}

Bytes toolbox() {
  constexpr int width = 16, height = 15, row = width * 3;
  Bytes bmp = {'B', 'M'};
  u32(bmp, 14 + 40 + row * height);
  u32(bmp, 0);
  u32(bmp, 14 + 40);
  u32(bmp, 40);
  u32(bmp, width);
  u32(bmp, height);  // positive: bottom-up
  u16(bmp, 1);
  u16(bmp, 24);
  u32(bmp, 0);  // BI_RGB
  u32(bmp, row * height);
  u32(bmp, 2835);  // 72 dpi
  u32(bmp, 2835);
  u32(bmp, 0);
  u32(bmp, 0);
  // "OQ" drawn for this size, one character a pixel: # blue, . black; top row first.
  static const char* const rows[height] = {
      "................",  //
      "..##.....###....",  //
      ".#..#...#...#...",  //
      "#....#.#.....#..",  //
      "#....#.#.....#..",  //
      "#....#.#.....#..",  //
      "#....#.#.....#..",  //
      "#....#.#.....#..",  //
      "#....#.#...#.#..",  //
      "#....#.#....##..",  //
      ".#..#...#...##..",  //
      "..##.....###..#.",  //
      "...............#",  //
      "................",  //
      "................",  //
  };
  for (int y = height - 1; y >= 0; --y) {  // bottom row first
    for (int x = 0; x < width; ++x) {
      const bool blue = rows[y][x] == '#';
      bmp.push_back(blue ? 255 : 0);  // B, G, R
      bmp.push_back(0);
      bmp.push_back(0);
    }
  }
  return bmp;
}

bool write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ostrel_make_appearance FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const Bytes gif = picture();
  if (gif.size() != kGifSize) return 1;
  if (!write(folder + "/picture.gif", gif) || !write(folder + "/toolbox.bmp", toolbox())) {
    std::fprintf(stderr, "ostrel_make_appearance: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
