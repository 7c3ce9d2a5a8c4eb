// The pieces of the output formats that end-to-end runs cannot pin down exactly: dates across
// the calendar, numbers, JSON escaping of every kind of text, the text at the shell's edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/automation_value.h"
#include "output/json.h"
#include "output/text.h"
#include "steps/reporter.h"
#include "steps/step.h"

namespace ostrel::hostkit {
namespace {

// Checks the conversions between the host's values and its text: dates, numbers, JSON strings, the
// readable text format, and the bytes that come in from the shell. Most cases call one conversion
// and compare the exact result. The text format is reached through a reporter writing to a stream
// in memory. Step parsing comes last, since it decides which part of an argument becomes the
// member and which the value.
TEST(HostDateText, WritesLocalIsoToTheNearestSecond) {
  struct Case {
    double date;
    const char* text;
  };
  // Day 0 is 1899-12-30. For -1.25 the day is -1, 1899-12-29, and the quarter day is added to it,
  // giving 06:00. A time just short of midnight rounds up and carries into the next date. Days 60
  // and 61 are adjacent dates because 1900 was not a leap year.
  const Case cases[] = {
      {0.0, "1899-12-30T00:00:00"},
      {1.5, "1899-12-31T12:00:00"},
      {-1.25, "1899-12-29T06:00:00"},  // before the epoch the fraction still runs forward
      {2.0 - 1e-9, "1900-01-01T00:00:00"},
      {46378.0 + (1 * 3600 + 40 * 60 + 9) / 86400.0, "2026-12-22T01:40:09"},
      {60.0, "1900-02-28T00:00:00"},
      {61.0, "1900-03-01T00:00:00"},
      {36951.0, "2001-03-01T00:00:00"},
      {-657434.0, "0100-01-01T00:00:00"},
      {2958465.99998, "9999-12-31T23:59:58"},
  };
  for (const Case& c : cases) EXPECT_EQ(date_text(c.date).value_or("none"), c.text) << c.date;
  // These are the days just outside the range, after the end of year 9999 and before the start of
  // year 100. They give no text at all rather than a wrong date.
  EXPECT_FALSE(date_text(2958466.0));
  EXPECT_FALSE(date_text(-657435.0));
  EXPECT_FALSE(date_text(std::numeric_limits<double>::quiet_NaN()));
}

TEST(HostNumberText, WholeNumbersPlainOthersShortest) {
  EXPECT_EQ(number_text(10737418240.0), "10737418240");
  EXPECT_EQ(number_text(0.0), "0");
  EXPECT_EQ(number_text(-3.0), "-3");
  // The shortest text must still parse to exactly the same double, hence the comparison with ==
  // and no tolerance.
  for (double fraction : {46378.069548611112, 1.0 / 3.0, -2.5e-300, 1e300})
    EXPECT_EQ(std::stod(number_text(fraction)), fraction) << number_text(fraction);
  EXPECT_EQ(number_text(0.1), "0.1");
  // JSON has no form for infinity, so null takes its place.
  EXPECT_EQ(number_text(std::numeric_limits<double>::infinity()), "null");
}

TEST(HostJsonQuote, EscapesWhatJsonRequiresAndKeepsEveryCodeUnit) {
  EXPECT_EQ(json_quote(u"C:\\Data\\\"a\".txt"), R"("C:\\Data\\\"a\".txt")");
  EXPECT_EQ(json_quote(std::u16string(u"a\nb\x01\x1f\x7f", 6)), "\"a\\u000ab\\u0001\\u001f\x7f\"");
  // The length is passed because the text holds a zero unit, at which the constructor without a
  // length would stop.
  EXPECT_EQ(json_quote(std::u16string(u"nul\0x", 5)), "\"nul\\u0000x\"");
  // The literal is split because a hex escape takes in every hex digit after it, so \xA0 would run
  // on into 234.
  EXPECT_EQ(json_quote(u"1\u00a0234"),
            "\"1\xC2\xA0"
            "234\"");
  EXPECT_EQ(json_quote(u"\U0001F600"), "\"\xF0\x9F\x98\x80\"");
  // A surrogate without its partner has no UTF-8 form, so it is written as an escape and its value
  // is kept.
  EXPECT_EQ(json_quote(std::u16string(1, char16_t(0xDC80))), "\"\\udc80\"");
  EXPECT_EQ(json_quote(std::u16string(1, char16_t(0xD800))), "\"\\ud800\"");
  EXPECT_EQ(JsonObject().text("b", u"x").value("a", "1").str(), R"({"b":"x","a":1})");
}

// What a put of `value` shows in the text format.
std::string text_line_of_put(std::u16string value) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  Step step;
  step.kind = Step::Kind::kPut;
  step.member = u"FileName";
  step.value = std::move(value);
  make_text_reporter(out)->put(step);
  // The buffer and size are final once the stream is closed, so the text is copied after this. The
  // buffer then belongs to the caller and must be freed.
  std::fclose(out);
  std::string line(buffer, size);
  std::free(buffer);
  return line;
}

TEST(HostTextFormat, ShowsWhatATerminalWouldActOnAsCodePoints) {
  struct Case {
    char16_t unit;
    const char* shown;
  };
  // The cases sit on the edges of the ranges: control characters, direction marks and overrides,
  // and line separators. The neighbours listed after them catch a range that is one unit too wide.
  const Case cases[] = {
      {0x0A, "<U+000A>"},
      {0x1B, "<U+001B>"},
      {0x7F, "<U+007F>"},
      {0x80, "<U+0080>"},
      {0x85, "<U+0085>"},
      {0x9B, "<U+009B>"},
      {0x9F, "<U+009F>"},
      {0x061C, "<U+061C>"},
      {0x200E, "<U+200E>"},
      {0x200F, "<U+200F>"},
      {0x2028, "<U+2028>"},
      {0x2029, "<U+2029>"},
      {0x202A, "<U+202A>"},
      {0x202E, "<U+202E>"},
      {0x2066, "<U+2066>"},
      {0x2069, "<U+2069>"},
      // Their neighbours are ordinary text and stay as they are.
      {0xA0, "\xC2\xA0"},
      {0x061B, "\xD8\x9B"},
      {0x200D, "\xE2\x80\x8D"},
      {0x2027, "\xE2\x80\xA7"},
      {0x202F, "\xE2\x80\xAF"},
      {0x2065, "\xE2\x81\xA5"},
      {0x206A, "\xE2\x81\xAA"},
  };
  for (const Case& c : cases) {
    const std::u16string value = {u'a', c.unit, u'"', u'b'};
    EXPECT_EQ(text_line_of_put(value), "FileName set to \"a" + std::string(c.shown) + "\"\"b\"\n")
        << std::hex << static_cast<unsigned>(c.unit);
  }
}

// The reporter's short way for plain ASCII gives the bytes of the general rule, on either side
// of every bound of it: the printable range, the quote, and text that is not ASCII at all.
TEST(HostTextFormat, TheShortWayForPlainTextShowsWhatTheGeneralRuleShows) {
  std::vector<std::u16string> texts = {u"",
                                       u"FileName",
                                       u"C:\\Data\\\"a\".txt",
                                       u"1,234",
                                       u"\u041A\u0430\u0442\u0430\u043B\u043E\u0433",
                                       std::u16string(1, char16_t(0xD800))};
  for (char16_t unit = 0; unit <= 0x100; ++unit) texts.push_back({u'a', unit, u'b'});
  for (const std::u16string& text : texts) {
    std::string shown = "x", quoted = "x";
    append_shown_text(shown, text);
    append_quoted_text(quoted, text);
    EXPECT_EQ(shown, "x" + shown_text(text)) << shown;
    EXPECT_EQ(quoted, "x" + com::quoted_text(text)) << quoted;
  }
}

TEST(HostShellText, StrayBytesSurviveTheRoundTrip) {
  const std::string name = "bad\xFF\xC3(name\xE2\x82";  // ill-formed UTF-8 as a file name may be
  // Each byte that fits no well-formed sequence becomes 0xDC00 plus its value, so FF turns into
  // DCFF. Well-formed UTF-8 never yields a lone surrogate, which lets the way back tell stray
  // bytes from characters.
  const std::u16string wide = utf8_to_utf16_escaped(name);
  EXPECT_EQ(wide, (std::u16string{u'b', u'a', u'd', 0xDCFF, 0xDCC3, u'(', u'n', u'a', u'm', u'e',
                                  0xDCE2, 0xDC82}));
  EXPECT_EQ(utf16_to_utf8_display(wide), name);
  EXPECT_FALSE(utf8_to_utf16_strict(name));
  EXPECT_EQ(utf8_to_utf16_escaped("\xED\xA0\x80"),  // an encoded surrogate is no character
            (std::u16string{0xDCED, 0xDCA0, 0xDC80}));
  EXPECT_EQ(utf8_to_utf16_strict("Скрытый \xF0\x9F\x98\x80").value(), u"Скрытый \U0001F600");
}

TEST(HostStepParse, PutKeepsTheTextAfterTheFirstEqualsSignExactly) {
  std::string reason;
  auto put = parse_step("FileName= a=b  ", &reason);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->kind, Step::Kind::kPut);
  EXPECT_EQ(put->member, u"FileName");
  EXPECT_EQ(put->value, u" a=b  ");
  auto empty = parse_step("FileName=", &reason);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->value, u"");
  auto wait = parse_step("wait=250", &reason);
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->kind, Step::Kind::kWait);
  EXPECT_EQ(wait->wait.count(), 250);
  auto call = parse_step("wait", &reason);  // no "=": a member of that name
  ASSERT_TRUE(call);
  EXPECT_EQ(call->kind, Step::Kind::kCall);
  // A wait takes nothing but digits, so a sign, a fraction, a unit or an excessive count is
  // refused. An empty member name is refused too.
  for (const char* bad : {"", "=x", "wait=", "wait=-1", "wait=1.5", "wait=10s", "wait=99999999999"})
    EXPECT_FALSE(parse_step(bad, &reason)) << bad;
}

}  // namespace
}  // namespace ostrel::hostkit
