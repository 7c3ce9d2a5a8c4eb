// The text decoder and encoder, and the reader's bound on the length of a result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/unique_fd.h"
#include "service_fixture.h"
#include "text/text_codec.h"
#include "text/text_input.h"

namespace ostrel::scripting {
namespace {

std::u16string decoded(TextEncoding encoding, std::string_view bytes) {
  TextDecoder decoder(encoding);
  std::u16string out(decoder.max_units(bytes.size()), u'\0');
  out.resize(decoder.decode(bytes, true, out.data()));
  return out;
}

// The same bytes in two pieces, cut at `cut`.
std::u16string decoded_in_two(TextEncoding encoding, std::string_view bytes, size_t cut) {
  TextDecoder decoder(encoding);
  std::u16string out(decoder.max_units(bytes.size()), u'\0');
  size_t n = decoder.decode(bytes.substr(0, cut), false, out.data());
  n += decoder.decode(bytes.substr(cut), true, out.data() + n);
  out.resize(n);
  return out;
}

std::string encoded(TextEncoding encoding, std::u16string_view text) {
  TextEncoder encoder(encoding);
  std::string out;
  encoder.encode(text, out);
  encoder.finish(out);
  return out;
}

TEST(TextCodecTest, Utf8DecodesWellFormedTextAndEscapesEveryOtherByte) {
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"plain ASCII, longer than eight bytes", u"plain ASCII, longer than eight bytes"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
      {"\x80\xBF", u"\xDC80\xDCBF"},                                // continuations alone
      {"\xC0\xAF\xE0\x80\xAF", u"\xDCC0\xDCAF\xDCE0\xDC80\xDCAF"},  // overlong forms
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},                      // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},            // beyond U+10FFFF
      {"\xE2\x82", u"\xDCE2\xDC82"},                                // cut off at the end
      {"a\xC3"
       "b",
       u"a\xDCC3"
       u"b"},
      {"\xF0\x9F\x98", u"\xDCF0\xDC9F\xDC98"},
      {"\xFF\xFE", u"\xDCFF\xDCFE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decoded(TextEncoding::kUtf8, c.bytes), c.text) << c.bytes;
    EXPECT_EQ(encoded(TextEncoding::kUtf8, c.text), c.bytes) << c.bytes;
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut)
      EXPECT_EQ(decoded_in_two(TextEncoding::kUtf8, c.bytes, cut), c.text) << c.bytes << cut;
    TextDecoder counter(TextEncoding::kUtf8);
    EXPECT_EQ(counter.count(c.bytes, true), c.text.size());
    EXPECT_LE(counter.min_units(c.bytes.size()), c.text.size());
  }
}

TEST(TextCodecTest, Utf16LittleEndianPairsBytesAcrossPieces) {
  const std::string bytes(
      "a\0\x3D\xD8\x00\xDE"
      "z",
      7);
  EXPECT_EQ(decoded(TextEncoding::kUtf16Le, bytes), u"a\U0001F600");
  for (size_t cut = 0; cut <= bytes.size(); ++cut)
    EXPECT_EQ(decoded_in_two(TextEncoding::kUtf16Le, bytes, cut), u"a\U0001F600") << cut;
  EXPECT_EQ(encoded(TextEncoding::kUtf16Le, u"a\xD800"), std::string("a\0\x00\xD8", 4));
}

class TextLimitTest : public testing::ServiceTest {
 protected:
  // ReadAll of `content` with a string limit of `limit` units: the text, or the failure.
  HRESULT read_all(const std::string& content, size_t limit, TextFormat format,
                   std::u16string* text = nullptr) {
    testing::write_file(at("l.txt"), content);
    com::UniqueFd fd(::open(at("l.txt").c_str(), O_RDONLY | O_CLOEXEC));
    TextInput input(fd.get(), format, limit);
    try {
      com::Bstr result = com::Bstr::adopt(input.read_all());
      if (text) *text = result.str();
      return S_OK;
    } catch (const com::ComError& e) {
      return e.code();
    }
  }
};

// Four bytes of UTF-8 are between one and four units; only a text whose bounds leave the limit
// open is counted before the result is allocated.
TEST_F(TextLimitTest, AResultBeyondTheLimitIsRefusedWhateverItsBytesDecodeTo) {
  struct Case {
    std::string content;
    size_t limit;
    HRESULT status;
  } cases[] = {
      {"abcd", 4, S_OK},
      {"abcde", 4, E_OUTOFMEMORY},
      {"\xE2\x82\xAC\xE2\x82\xAC", 2, S_OK},  // 6 bytes, 2 units: counted
      {"\xE2\x82\xAC\xE2\x82\xAC"
       "a",
       2, E_OUTOFMEMORY},
      {"\xF0\x9F\x98\x80", 2, S_OK},  // one pair
      {"\xF0\x9F\x98\x80", 1, E_OUTOFMEMORY},
      {std::string(13, '\x80'), 12, E_OUTOFMEMORY},  // each byte a unit of its own
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_all(c.content, c.limit, TextFormat::kAscii), c.status) << c.content;
  std::u16string text;
  ASSERT_EQ(read_all("\xE2\x82\xAC\xE2\x82\xAC", 2, TextFormat::kAscii, &text), S_OK);
  EXPECT_EQ(text, u"\u20AC\u20AC");
  EXPECT_EQ(read_all(std::string("\xFF\xFE"
                                 "a\0b\0",
                                 6),
                     2, TextFormat::kDetect),
            S_OK);
  EXPECT_EQ(read_all(std::string("\xFF\xFE"
                                 "a\0b\0c\0",
                                 8),
                     2, TextFormat::kDetect),
            E_OUTOFMEMORY);
}

// A file larger than one read of it, multi-byte text across the reads: a Read of part of it,
// then ReadAll of the rest, in both encodings.
TEST_F(TextLimitTest, ReadsOfManyUnitsDecodeAcrossReadsOfTheFile) {
  std::string utf8, utf16;
  std::u16string expected;
  for (int i = 0; i < 200000; ++i) {
    utf8 += "\xC3\xA9x\n";
    utf16 += std::string("\xE9\0x\0\n\0", 6);
    expected += u"\u00E9x\n";
  }
  for (auto [content, format] :
       {std::pair{utf8, TextFormat::kAscii}, std::pair{"\xFF\xFE" + utf16, TextFormat::kDetect}}) {
    testing::write_file(at("big.txt"), content);
    com::UniqueFd fd(::open(at("big.txt").c_str(), O_RDONLY | O_CLOEXEC));
    TextInput input(fd.get(), format);
    ASSERT_FALSE(input.at_end());
    std::u16string text = com::Bstr::adopt(input.read(300001)).str();
    EXPECT_EQ(text.size(), 300001u);
    EXPECT_EQ(input.line(), 100001);
    EXPECT_EQ(input.column(), 2);
    text += com::Bstr::adopt(input.read_all()).str();
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(input.at_end());
    EXPECT_EQ(input.line(), 200001);
  }
}

}  // namespace
}  // namespace ostrel::scripting
