/*
 * Checks BSTR allocation, the owning Bstr wrapper and the UTF-8 conversions. The raw calls are
 * tested first: null handling, the byte-length prefix, the terminator and reallocation. Bstr is
 * then tested for copies that keep embedded nuls. The conversions come last, in three manners:
 * strict, which throws on bad input; lossy, which writes U+FFFD; and escaped, which brings the
 * same bytes back. The tests share only the constant text with nuls, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "expect_failure.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"

using ostrel::com::Bstr;
using ostrel::com::ComError;

namespace {

const char16_t kWithNuls[] = {u'a', 0, u'b', 0, u'c'};

TEST(Strings, NullBstrIsTheEmptyText) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  Bstr none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.view(), u"");
  EXPECT_EQ(none, Bstr(u""));
  EXPECT_EQ(Bstr::copy_of(nullptr).get(), nullptr);
}

TEST(Strings, LengthPrefixAndTerminator) {
  BSTR b = SysAllocString(u"héllo");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(SysStringByteLen(b), 10u);
  uint32_t prefix;
  // The prefix sits in the four bytes before the text and counts bytes, not units: five units of
  // two bytes give 10, with the terminator left out.
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 10u);
  EXPECT_EQ(b[5], 0);
  SysFreeString(b);

  // Without a source the text is there, zeroed, with its terminator.
  BSTR blank = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(std::u16string_view(blank, 4), std::u16string_view(u"\0\0\0\0", 4));
  SysFreeString(blank);

  BSTR odd = SysAllocStringByteLen("abc", 3);
  // An odd byte length is kept exactly, while the unit count rounds down: 3 / 2 = 1.
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);
}

TEST(Strings, EmbeddedNulsSurviveCopies) {
  Bstr original(std::u16string_view(kWithNuls, 5));
  ASSERT_EQ(original.size(), 5u);
  Bstr copy = original;
  EXPECT_EQ(copy.view(), std::u16string_view(kWithNuls, 5));
  EXPECT_NE(copy.get(), original.get());
  Bstr copied = Bstr::copy_of(original.get());
  EXPECT_EQ(copied.size(), 5u);
  EXPECT_EQ(copied, original);
}

TEST(Strings, ReAllocAcceptsItsOwnText) {
  BSTR b = SysAllocString(u"abcdef");
  // The new text lies inside the string being replaced, so it has to be copied before the old
  // block is freed.
  ASSERT_TRUE(SysReAllocString(&b, b + 2));
  EXPECT_EQ(std::u16string_view(b, SysStringLen(b)), u"cdef");
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  EXPECT_EQ(b, nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(Strings, Utf8Conversions) {
  EXPECT_EQ(Bstr::from_utf8("Ф😀").view(), u"Ф😀");
  EXPECT_EQ(Bstr(u"Ф😀").utf8(), "Ф😀");
  // A lone surrogate cannot be written as UTF-8: it shows as U+FFFD.
  EXPECT_EQ(Bstr(std::u16string_view(u"a\xD800"
                                     u"b"))
                .utf8(),
            "a\xEF\xBF\xBD"
            "b");
  // Each ill-formed byte gets its own U+FFFD, hence two marks for the pair C0 80.
  EXPECT_EQ(ostrel::com::utf8_to_utf16_lossy("a\xC0\x80z"), u"a\xFFFD\xFFFDz");
  // In turn: an overlong form of nul, an encoded surrogate, a code point above U+10FFFF, and a
  // sequence cut short after good text.
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "abc\xE2\x82"})
    EXPECT_TRUE(ostrel::testing::fails_with([&] { Bstr::from_utf8(bad); }, E_INVALIDARG))
        << "accepted ill-formed UTF-8";
}

// Bytes that are not UTF-8 travel as U+DC80..U+DCFF and come back as the same bytes; another
// lone surrogate has no form, unless the caller names a replacement for it.
TEST(Strings, EscapedBytesComeBackAsTheyWere) {
  using ostrel::com::utf16_to_utf8_escaped;
  using ostrel::com::utf8_to_utf16_escaped;
  for (std::string_view bytes : {"plain", "a\xFF", "\xC0\x80z", "Ф\xE2\x82", "\xED\xA0\x80 😀"}) {
    const std::u16string text = utf8_to_utf16_escaped(bytes);
    EXPECT_EQ(utf16_to_utf8_escaped(text), std::string(bytes)) << bytes;
  }
  const std::u16string_view lone(
      u"a\xD800"
      u"b");
  EXPECT_EQ(utf16_to_utf8_escaped(lone), std::nullopt);
  EXPECT_EQ(utf16_to_utf8_escaped(lone, U'\uFFFD'),
            "a\xEF\xBF\xBD"
            "b");
  // U+DC7F lies one below the escape range, so it stands for no byte.
  EXPECT_EQ(utf16_to_utf8_escaped(std::u16string_view(u"\xDC7F")), std::nullopt);
}

}  // namespace
