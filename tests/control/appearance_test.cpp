// The checked-in picture and toolbox bitmap: their formats, sizes and content, decoded
// block by block, and that a fresh run of the generator gives the same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace ostrel::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The file's bytes as numbers, for reading the fields of its header.
Bytes read_bytes(const std::string& path) {
  const std::string bytes = read_file(path);
  return Bytes(bytes.begin(), bytes.end());
}

// Little-endian, low byte first: 1E 00 reads as 30. `at` throws past the end of the vector, so a
// header cut short ends the test with an exception instead of a stray read.
uint32_t u16(const Bytes& b, size_t at) {
  return b.at(at) | (b.at(at + 1) << 8);
}
uint32_t u32(const Bytes& b, size_t at) {
  return u16(b, at) | (u16(b, at + 2) << 16);
}

const std::string kFolder = OSTREL_APPEARANCE_DIR;

// The concatenated data of the sub-blocks starting at `at`; `at` ends past the terminator.
Bytes sub_blocks(const Bytes& b, size_t& at) {
  // Each sub-block is a length byte and that many data bytes, and a zero length ends the chain: 02
  // AA BB 00 yields AA BB and moves `at` on by 4.
  Bytes data;
  while (b.at(at) != 0) {
    const size_t n = b.at(at);
    data.insert(data.end(), b.begin() + long(at) + 1, b.begin() + long(at + 1 + n));
    at += n + 1;
  }
  ++at;
  return data;
}

// GIF's variable-length LZW; nullopt for a stream that breaks the format.
std::optional<Bytes> lzw_decode(const Bytes& data, int min_code_size) {
  // With a minimum code size of 8, clear is 256 and end is 257, so codes start 9 bits wide and the
  // first string added gets 258.
  const int clear = 1 << min_code_size, end = clear + 1;
  std::vector<Bytes> table;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < clear; ++i) table.push_back(Bytes{uint8_t(i)});
    // Empty placeholders for the clear and end codes keep each string's index equal to its code.
    table.emplace_back();
    table.emplace_back();
  };
  reset();
  int code_size = min_code_size + 1;
  size_t bit = 0;
  Bytes out;
  std::optional<Bytes> previous;
  for (;;) {
    if (bit + code_size > data.size() * 8) return std::nullopt;  // no end code
    int code = 0;
    // Codes are packed from the lowest bit up and may straddle bytes: the first 9-bit code takes
    // all of byte 0 and the low bit of byte 1.
    for (int k = 0; k < code_size; ++k, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << k;
    if (code == clear) {
      reset();
      code_size = min_code_size + 1;
      // The first code after a clear has no predecessor, so it must add no string to the table.
      previous.reset();
      continue;
    }
    if (code == end) return out;
    Bytes entry;
    if (code < int(table.size()) && code != clear && code != end) {
      entry = table[code];
    } else if (code == int(table.size()) && previous) {
      // The code names the string this very step will add, which is the previous string plus its
      // own first byte. With 258 entries and previous A, code 258 means AA.
      entry = *previous;
      entry.push_back((*previous)[0]);
    } else {
      return std::nullopt;
    }
    out.insert(out.end(), entry.begin(), entry.end());
    if (previous && table.size() < 4096) {
      Bytes added = *previous;
      added.push_back(entry[0]);
      table.push_back(added);
    }
    previous = entry;
    // The width grows as soon as the next free code no longer fits: at 512 entries codes become 10
    // bits wide. It stops at 12 bits, which is why the table is capped at 4096.
    if (int(table.size()) == (1 << code_size) && code_size < 12) ++code_size;
  }
}

struct Colour {
  int r, g, b;
  bool blue() const { return b > 120 && r < 80 && g < 120; }
  bool orange_or_yellow() const { return r > 200 && g >= 100 && b < 100; }
};

TEST(Appearance, ThePictureIsA30By30Gif89aOf1821BytesWith256ColoursAndNoTransparency) {
  const Bytes gif = read_bytes(kFolder + "/picture.gif");
  // Fatal, because the header and palette are then read at fixed offsets up to byte 780 without a
  // bounds check.
  ASSERT_EQ(gif.size(), 1821u);
  ASSERT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
  EXPECT_EQ(u16(gif, 6), 30u);
  EXPECT_EQ(u16(gif, 8), 30u);
  const uint8_t packed = gif[10];
  ASSERT_TRUE(packed & 0x80) << "no global palette";
  ASSERT_EQ(2 << (packed & 7), 256);
  std::vector<Colour> palette;
  for (int i = 0; i < 256; ++i)
    palette.push_back({gif[13 + 3 * i], gif[14 + 3 * i], gif[15 + 3 * i]});

  size_t at = 13 + 768;
  std::optional<Bytes> pixels;
  bool trailer = false;
  while (at < gif.size() && !trailer) {
    switch (gif[at]) {
      case 0x21: {
        const uint8_t label = gif[at + 1];
        at += 2;
        const Bytes body = sub_blocks(gif, at);
        if (label == 0xF9) {
          EXPECT_FALSE(body.at(0) & 1) << "a transparent colour is set";
        }
        break;
      }
      case 0x2C: {
        EXPECT_EQ(u16(gif, at + 5), 30u);
        EXPECT_EQ(u16(gif, at + 7), 30u);
        // A local palette would stand between the descriptor and the code-size byte, so offsets 10
        // and 11 below hold only without one.
        EXPECT_FALSE(gif[at + 9] & 0x80) << "a local palette";
        const int min_code_size = gif[at + 10];
        at += 11;
        ASSERT_FALSE(pixels) << "more than one image";
        pixels = lzw_decode(sub_blocks(gif, at), min_code_size);
        ASSERT_TRUE(pixels) << "the image data does not decode";
        break;
      }
      case 0x3B:
        trailer = true;
        ++at;
        break;
      default:
        // Returns from the test, since a block of unknown layout cannot be stepped over.
        FAIL() << "unknown block " << int(gif[at]) << " at " << at;
    }
  }
  ASSERT_TRUE(trailer);
  EXPECT_EQ(at, gif.size()) << "bytes after the trailer";
  ASSERT_TRUE(pixels);
  ASSERT_EQ(pixels->size(), 900u);

  // Blue letters on a mottled orange and yellow ground.
  int blue = 0, ground = 0, other = 0;
  // One flag per palette index, so the count below is of distinct entries used, not of pixels.
  std::vector<bool> shades(256);
  for (uint8_t p : *pixels) {
    const Colour c = palette[p];
    if (c.blue()) {
      ++blue;
    } else if (c.orange_or_yellow()) {
      ++ground;
      shades[p] = true;
    } else {
      ++other;
    }
  }
  EXPECT_GT(blue, 100);
  EXPECT_GT(ground, 500);
  EXPECT_EQ(other, 0);
  EXPECT_GE(std::count(shades.begin(), shades.end(), true), 4) << "a plain ground";
}

TEST(Appearance, TheToolboxBitmapIs16By15At24BitsUncompressedBottomUpBlueOnBlack) {
  const Bytes bmp = read_bytes(kFolder + "/toolbox.bmp");
  // Two headers of 14 and 40 bytes, then 15 rows of 48. BMP rows are padded to a multiple of 4
  // bytes, and 48 needs no padding.
  ASSERT_EQ(bmp.size(), 14u + 40 + 16 * 3 * 15);
  ASSERT_EQ(bmp[0], 'B');
  ASSERT_EQ(bmp[1], 'M');
  EXPECT_EQ(u32(bmp, 2), bmp.size());
  EXPECT_EQ(u32(bmp, 10), 54u);
  EXPECT_EQ(u32(bmp, 14), 40u);
  EXPECT_EQ(int32_t(u32(bmp, 18)), 16);
  EXPECT_EQ(int32_t(u32(bmp, 22)), 15);  // positive: bottom-up
  EXPECT_EQ(u16(bmp, 26), 1u);
  EXPECT_EQ(u16(bmp, 28), 24u);
  EXPECT_EQ(u32(bmp, 30), 0u);  // BI_RGB

  int blue = 0, black = 0;
  for (size_t at = 54; at < bmp.size(); at += 3) {
    const int b = bmp[at], g = bmp[at + 1], r = bmp[at + 2];
    if (b > 120 && g < 80 && r < 80)
      ++blue;
    else if (b == 0 && g == 0 && r == 0)
      ++black;
  }
  EXPECT_GT(blue, 30);
  // A pixel of another colour is counted in neither, so the sum would fall short of 240.
  EXPECT_EQ(blue + black, 16 * 15);
  // The letters stand in the upper part: the bottom row (stored first) is black.
  for (size_t at = 54; at < 54 + 48; ++at) EXPECT_EQ(bmp[at], 0);
}

TEST(Appearance, TheGeneratorRedrawsTheCheckedInFilesByteForByte) {
  const char* build = std::getenv("OSTREL_BUILD_DIR");
  if (!build) GTEST_SKIP() << "OSTREL_BUILD_DIR is not set";
  TempDir temp;
  const std::string program = std::string(build) + "/bin/ostrel_make_appearance";
  // Run without a shell, so no path can change what runs.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // execl returns only when it fails; _exit then ends the child without running the test's
    // destructors or exit handlers a second time, and 127 fails the status check below.
    execl(program.c_str(), program.c_str(), temp.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(read_file(temp.at("picture.gif")), read_file(kFolder + "/picture.gif"));
  EXPECT_EQ(read_file(temp.at("toolbox.bmp")), read_file(kFolder + "/toolbox.bmp"));
}

}  // namespace
}  // namespace ostrel::testing
