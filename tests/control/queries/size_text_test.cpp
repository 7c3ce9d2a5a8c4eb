/*
 * Checks how a size becomes text: its digits in groups of three, with the separator of the locale
 * named by the environment, and an empty text for zero. Most tests set the locale variables
 * through one helper and then call SizeText, which must look at them anew each time. The digit
 * grouping is also tested alone, with the separator passed in. One test runs in a process of its
 * own, because it asks whether the ICU library has been loaded yet.
 */
#include "control/queries/size_text.h"

#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "expect_failure.h"
#include "ostrel/com/error.h"
#include "scratch.h"

namespace ostrel::control {
namespace {

using com::Variant;

using ostrel::testing::ScopedEnv;

// Covers all three variables even when only one is given, so the settings of the machine running
// the tests cannot decide the result.
struct Locale {
  ScopedEnv all, numeric, lang;
  explicit Locale(const char* lc_all, const char* lc_numeric = nullptr, const char* lang = nullptr)
      : all("LC_ALL", lc_all), numeric("LC_NUMERIC", lc_numeric), lang("LANG", lang) {}
};

struct Grouping {
  const char* locale;
  double size;
  std::u16string text;
};

class SizeTextUnderLocale : public ::testing::TestWithParam<Grouping> {};

// The table gives sizes as doubles, and the test turns each into the kind the service would
// deliver: 2147483647 still goes in as a Long, 10737418240 as a Double.
TEST_P(SizeTextUnderLocale, GroupsThreeDigitsWithTheLocaleSeparator) {
  const Grouping& c = GetParam();
  Locale locale(c.locale);
  // The service delivers a Long up to 2^31-1 and a Double above it.
  const Variant size =
      c.size <= 2147483647.0 ? Variant::i4(static_cast<int32_t>(c.size)) : Variant::r8(c.size);
  EXPECT_EQ(SizeText(size), c.text);
}

// The C and POSIX locales and an empty name are expected to group with a comma, as en_US does. 999
// and 1000 stand on either side of the first separator.
INSTANTIATE_TEST_SUITE_P(
    Locales, SizeTextUnderLocale,
    ::testing::Values(Grouping{"en_US.UTF-8", 999, u"999"}, Grouping{"en_US.UTF-8", 1000, u"1,000"},
                      Grouping{"en_US.UTF-8", 1234567, u"1,234,567"},
                      Grouping{"en_US.UTF-8", 10737418240.0, u"10,737,418,240"},
                      Grouping{"de_DE.UTF-8", 999, u"999"}, Grouping{"de_DE.UTF-8", 1000, u"1.000"},
                      Grouping{"de_DE.UTF-8", 1234567, u"1.234.567"},
                      Grouping{"de_DE.UTF-8", 10737418240.0, u"10.737.418.240"},
                      Grouping{"ru_RU.UTF-8", 999, u"999"},
                      Grouping{"ru_RU.UTF-8", 1000, u"1\u00A0000"},
                      Grouping{"ru_RU.UTF-8", 1234567, u"1\u00A0234\u00A0567"},
                      Grouping{"ru_RU.UTF-8", 10737418240.0, u"10\u00A0737\u00A0418\u00A0240"},
                      Grouping{"C", 1234567, u"1,234,567"}, Grouping{"C.UTF-8", 1000, u"1,000"},
                      Grouping{"POSIX", 1000, u"1,000"},
                      Grouping{"", 2147483647, u"2,147,483,647"}));

TEST(SizeText, ZeroIsTheEmptyText) {
  Locale locale("en_US.UTF-8");
  EXPECT_EQ(SizeText(Variant::i4(0)), u"");
  EXPECT_EQ(SizeText(Variant::r8(0.0)), u"");
}

TEST(SizeText, ADoubleShowsEveryDigit) {
  Locale locale("en_US.UTF-8");
  EXPECT_EQ(SizeText(Variant::r8(9007199254740992.0)), u"9,007,199,254,740,992");
  // 1e21 is too large for a 64-bit integer, so the digits cannot be produced by way of one.
  EXPECT_EQ(SizeText(Variant::r8(1e21)), u"1,000,000,000,000,000,000,000");
}

TEST(SizeText, LocaleComesFromLcAllThenLcNumericThenLang) {
  {
    // Each block names a different locale in each variable it sets, so the separator tells which
    // one was used.
    Locale locale("de_DE.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8");
    EXPECT_EQ(SizeText(Variant::i4(1000)), u"1.000");
  }
  {
    Locale locale(nullptr, "ru_RU.UTF-8", "de_DE.UTF-8");
    EXPECT_EQ(SizeText(Variant::i4(1000)), u"1\u00A0000");
  }
  {
    // Empty variables are passed over like unset ones, and the "@euro" modifier does not keep the
    // German separator from being found.
    Locale locale("", "", "de_DE.UTF-8@euro");
    EXPECT_EQ(SizeText(Variant::i4(1000)), u"1.000");
  }
  {
    Locale locale(nullptr);
    EXPECT_EQ(SizeText(Variant::i4(1000)), u"1,000");
  }
}

bool IcuIsLoaded() {
  // A nonzero return from the callback ends the walk over the loaded libraries and becomes the
  // result of dl_iterate_phdr, so the first match gives true.
  return dl_iterate_phdr(
             [](dl_phdr_info* info, size_t, void*) {
               return info->dlpi_name && std::strstr(info->dlpi_name, "libicu") ? 1 : 0;
             },
             nullptr) != 0;
}

// A host that never groups a number never loads ICU: the first grouping loads it. The check runs
// in a process started afresh (the "threadsafe" style of death test), since the other tests of
// this one have loaded ICU already.
int LoadIcuByGrouping() {
  Locale locale("de_DE.UTF-8");
  // Has to come before the call to SizeText, which loads the library; once loaded, nothing could
  // be told about the time before.
  if (IcuIsLoaded()) return 1;
  if (SizeText(Variant::i4(1000)) != u"1.000") return 2;
  return IcuIsLoaded() ? 0 : 3;
}

TEST(SizeTextDeathTest, IcuIsLoadedByTheFirstGroupingAndNotBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 1: loaded before any grouping, 2: a wrong text, 3: not loaded after it.
  EXPECT_EXIT(std::exit(LoadIcuByGrouping()), ::testing::ExitedWithCode(0), "");
}

TEST(SizeText, ReadsTheLocaleAtEveryCall) {
  Locale first("de_DE.UTF-8");
  EXPECT_EQ(SizeText(Variant::i4(1000)), u"1.000");
  // Set while the first is still in force. The two are destroyed in reverse order, so the second
  // is undone before the first.
  Locale second("ru_RU.UTF-8");
  EXPECT_EQ(SizeText(Variant::i4(1000)), u"1\u00A0000");
}

TEST(SizeText, OtherKindsGoThroughTheStandardConversion) {
  Locale locale("en_US.UTF-8");
  EXPECT_EQ(SizeText(Variant::text(u"1234567")), u"1,234,567");
  // The failed conversion must reach the caller as a type mismatch and not turn into an empty
  // text.
  EXPECT_TRUE(testing::fails_with([] { SizeText(Variant::text(u"many")); }, DISP_E_TYPEMISMATCH))
      << "a text that is no number must fail";
}

TEST(GroupDigits, LeadingZerosAndSign) {
  // Leading zeros are dropped before grouping, so "0001234" becomes "1,234" and zeros alone leave
  // nothing. A minus sign is not counted as a digit, and six digits get one separator, with none
  // in front.
  EXPECT_EQ(GroupDigits("0001234", u","), u"1,234");
  EXPECT_EQ(GroupDigits("000", u","), u"");
  EXPECT_EQ(GroupDigits("-1234", u","), u"-1,234");
  EXPECT_EQ(GroupDigits("123456", u"\u00A0"), u"123\u00A0456");
}

}  // namespace
}  // namespace ostrel::control
