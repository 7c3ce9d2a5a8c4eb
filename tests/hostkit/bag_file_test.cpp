// The bag file: what it accepts, what it refuses (with the line), and that a save reads back.
#include "files/bag_file.h"

#include <gtest/gtest.h>

#include <iterator>

#include "refused_text.h"

namespace ostrel::hostkit {
namespace {

// Pins down the reader and the writer of a single bag: which texts parse and into which value
// types, which are refused and on which line, and that a written bag reads back equal. Values are
// held as a text, a 32-bit integer or a double, and std::get throws when an entry holds another of
// these, so each lookup checks the type along with the value. Refusals go through the shared table
// check, which compares the line exactly and the reason by a part of it.
TEST(HostBagFile, ReadsTextsNumbersCommentsAndTheName) {
  // Inside quotes a doubled quote stands for one and an apostrophe is ordinary text; only after
  // the closing quote does an apostrophe start a comment. The byte order mark, tabs, missing
  // spaces around "=" and mixed line endings are all accepted.
  const BagFile bag = parse_bag_file(
      "\xEF\xBB\xBF' saved by hand\r\n"
      "Begin Ostrel.Quorvane Browser2   ' the second one\r\n"
      "   m_FileName = \"C:\\Data\\say \"\"hi\"\" 'now'.txt\"  ' a comment after a text\r\n"
      "\tm_FolderName=12\n"
      "   m_FileCopyReceiver = -1.5e3\n"
      "   m_FileMoveReceiver = \"\"\n"
      "   m_Cyrillic = \"Каталог\"\n"
      "End\n"
      "' trailing comment\n");
  EXPECT_EQ(bag.name, u"Browser2");
  ASSERT_EQ(bag.entries.size(), 5u);
  EXPECT_EQ(bag.entries[0].key, u"m_FileName");
  EXPECT_EQ(std::get<std::u16string>(bag.entries[0].value), u"C:\\Data\\say \"hi\" 'now'.txt");
  EXPECT_EQ(std::get<int32_t>(bag.entries[1].value), 12);
  // An exponent or a fraction makes the value a double even when it is whole: -1.5e3 is -1500.0,
  // not an integer.
  EXPECT_EQ(std::get<double>(bag.entries[2].value), -1500.0);
  EXPECT_EQ(std::get<std::u16string>(bag.entries[3].value), u"");
  EXPECT_EQ(std::get<std::u16string>(bag.entries[4].value), u"Каталог");
}

TEST(HostBagFile, ANumberTooLargeForALongIsADouble) {
  // The largest 32-bit signed value is 2147483647, so 3000000000 can't be held as an integer and
  // must not wrap round.
  const BagFile bag = parse_bag_file("Begin Ostrel.Quorvane Q\nk = 3000000000\nEnd\n");
  EXPECT_EQ(std::get<double>(bag.entries[0].value), 3e9);
}

TEST(HostBagFile, RefusesMalformedFilesNamingTheLine) {
  const testing::RefusedText cases[] = {
      {"", 1, "no Begin"},
      {"' only a comment\n", 1, "no Begin"},
      {"m_FileName = \"a\"\n", 1, "expected Begin"},
      {"Begin VB.Form Form1\nEnd\n", 1, "expected Begin Ostrel.Quorvane"},
      {"Begin Ostrel.Quorvane\nEnd\n", 1, "instance's name"},
      {"Begin Ostrel.Quorvane Q\n  m_FileName = \"a\"\n", 2, "has no End"},
      {"Begin Ostrel.Quorvane Q\n  m_FileName = \"unterminated\nEnd\n", 2, "closing quote"},
      {"Begin Ostrel.Quorvane Q\n  m_FileName \"a\"\nEnd\n", 2, "expected '='"},
      {"Begin Ostrel.Quorvane Q\n  m_FileName = a.txt\nEnd\n", 2, "double-quoted text or a number"},
      {"Begin Ostrel.Quorvane Q\n  m_FileName = 12abc\nEnd\n", 2, "double-quoted text or a number"},
      {"Begin Ostrel.Quorvane Q\n  m_FileName = \"a\" \"b\"\nEnd\n", 2, "after the value"},
      {"Begin Ostrel.Quorvane Q\n  m_FileName = \"a\"\n  M_FILENAME = \"b\"\nEnd\n", 3, "line 2"},
      {"Begin Ostrel.Quorvane Q\n  Begin Ostrel.Quorvane R\nEnd\n", 2, "nested"},
      {"Begin Ostrel.Quorvane Q\nEnd\nm_FileName = \"a\"\n", 3, "after End"},
      {"Begin Ostrel.Quorvane Q\n  m_FileName = \"\xC3\x28\"\nEnd\n", 2, "UTF-8"},
      {"Begin Ostrel.Quorvane Q\n  m_FileName = \"a\x01\"\nEnd\n", 2, "control character"},
      {"Begin Ostrel.Quorvane Q\n  m_FileName = 1e999\nEnd\n", 2, "out of range"},
  };
  testing::expect_each_refused(std::begin(cases), std::end(cases),
                               [](const char* text) { parse_bag_file(text); });
}

// Within the size limit a file can hold some 100,000 keys; each is checked against all the
// others, and that must not cost their number squared.
TEST(HostBagFile, AHundredThousandKeysWithinTheLimitParseAndADuplicateIsStillFound) {
  constexpr size_t kKeys = 100000;
  std::string text = "Begin Ostrel.Quorvane Q\n";
  for (size_t i = 0; i < kKeys; ++i) text += "k" + std::to_string(i) + "=1\n";
  const std::string end = "End\n";
  // Were the text over the limit, the parse below would be refused for its size and say nothing
  // about the number of keys.
  ASSERT_LE(text.size() + end.size(), kBagFileLimit);
  EXPECT_EQ(parse_bag_file(text + end).entries.size(), kKeys);

  const std::string doubled =
      text + "K99999 = 2\n" + end;  // keys differ only in case: the same key
  // The first k99999 is on line kKeys + 1 and its double one line below, hence kKeys + 2 as the
  // line of the error.
  const std::string first = "first on line " + std::to_string(kKeys + 1);
  // The case only points into both strings, so they are named variables that outlive the check
  // rather than temporaries.
  const testing::RefusedText refused{doubled.c_str(), kKeys + 2, first.c_str()};
  testing::expect_each_refused(&refused, &refused + 1,
                               [](const std::string& t) { parse_bag_file(t); });
}

TEST(HostBagFile, WhatIsSavedReadsBackTheSame) {
  BagFile bag;
  bag.name = u"Quorvane1";
  // The entries cover each value type and the texts easiest to damage: quotes, an apostrophe, a
  // tab, trailing spaces, an empty text and a character outside the 16-bit range.
  bag.entries = {{u"m_FileName", std::u16string(u"C:\\a \"quoted\" 'x'\tname.txt  ")},
                 {u"m_FolderName", std::u16string()},
                 {u"m_Long", int32_t{-7}},
                 {u"m_Double", 2.0},
                 {u"m_Text", std::u16string(u"Скрытый \U0001F600")}};
  const std::string text = format_bag_file(bag);
  EXPECT_EQ(text.substr(0, text.find('\n')), "Begin Ostrel.Quorvane Quorvane1");
  // Trailing spaces stay inside the quotes and the tab is written as it is; only the quotes are
  // doubled.
  EXPECT_NE(text.find("   m_FileName = \"C:\\a \"\"quoted\"\" 'x'\tname.txt  \"\n"),
            std::string::npos);
  const BagFile back = parse_bag_file(text);
  ASSERT_EQ(back.entries.size(), bag.entries.size());
  for (size_t i = 0; i < bag.entries.size(); ++i) {
    EXPECT_EQ(back.entries[i].key, bag.entries[i].key);
    // Equality of the values includes their type: 2.0 must be written so that it reads back as a
    // double, since an integer 2 would not compare equal.
    EXPECT_EQ(back.entries[i].value, bag.entries[i].value) << i;
  }
}

TEST(HostBagFile, RefusesToSaveWhatItCouldNotReadBack) {
  // Half of a surrogate pair on its own is no character and has no valid UTF-8 form.
  const std::u16string lone_surrogate(1, char16_t(0xDC80));
  // A line break would split the entry over two lines of a format read line by line, and infinity
  // has no decimal digits to write.
  const BagValue refused[] = {std::u16string(u"line\nbreak"), std::u16string(u"cr\r"),
                              lone_surrogate, std::numeric_limits<double>::infinity()};
  for (const BagValue& value : refused) {
    BagFile bag;
    bag.entries = {{u"m_FileName", value}};
    EXPECT_THROW(format_bag_file(bag), BagFileError);
  }
  BagFile bad_key;
  bad_key.entries = {{u"m FileName", std::u16string(u"a")}};
  EXPECT_THROW(format_bag_file(bad_key), BagFileError);
  BagFile too_large;  // the reader would refuse it
  // The value alone is as long as the limit, so the Begin line, the key and the quotes carry the
  // file past it.
  too_large.entries = {{u"m_FileName", std::u16string(kBagFileLimit, u'a')}};
  EXPECT_THROW(format_bag_file(too_large), BagFileError);
}

}  // namespace
}  // namespace ostrel::hostkit
