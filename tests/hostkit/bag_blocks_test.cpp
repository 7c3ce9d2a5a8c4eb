// Form files: several bag blocks one after another, each read by the bag file's own reader.
#include "files/bag_blocks.h"

#include <gtest/gtest.h>

#include <iterator>

#include "refused_text.h"

namespace ostrel::hostkit {
namespace {

// Exercises reading several blocks from one text, replacing one of them inside its text, and
// writing a list of blocks out again. Parsed blocks are BagFile values in the order of the text,
// and the tests look into them by index or by name. The helper here fetches the text of one entry:
// a missing entry or one that holds a number throws, which fails the test.
std::u16string text_of(const BagFile& bag, size_t i) {
  return std::get<std::u16string>(bag.entries.at(i).value);
}

TEST(HostBagBlocks, ReadsBlocksInOrderWithCommentsBetween) {
  // Line endings are mixed on purpose, and two keys begin with the word that closes a block:
  // End_Of and "End = 7" are entries, while a bare "end" closes in either case and may carry a
  // comment.
  const auto blocks = parse_bag_blocks(
      "' a form of two\r\n"
      "Begin Ostrel.Quorvane Quorvane1\r\n"
      "   m_FileName = \"a.txt\"\r\n"
      "   End_Of = \"not the end\"\r\n"
      "   End = 7\r\n"
      "End   ' first\r\n"
      "\n"
      "' between\n"
      "Begin Ostrel.Quorvane Quorvane2\n"
      "   m_FileName = \"End\"\n"
      "end\n"
      "' after\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].name, u"Quorvane1");
  // The three entries are m_FileName, End_Of and End; a reader that closed the block at "End = 7"
  // would find two.
  ASSERT_EQ(blocks[0].entries.size(), 3u);
  EXPECT_EQ(text_of(blocks[0], 1), u"not the end");
  EXPECT_EQ(blocks[1].name, u"Quorvane2");
  EXPECT_EQ(text_of(blocks[1], 0), u"End");
  // A plain bag file is a form of one.
  EXPECT_EQ(parse_bag_blocks("Begin Ostrel.Quorvane Q\nEnd").size(), 1u);
}

TEST(HostBagBlocks, RefusesMalformedFormsNamingTheLineInTheWholeFile) {
  const testing::RefusedText cases[] = {
      {"", 1, "no Begin"},
      {"' only a comment\n", 1, "no Begin"},
      {"Begin Ostrel.Quorvane A\nEnd\nBegin Ostrel.Quorvane B\n  k = oops\nEnd\n", 4,
       "expected a double-quoted text or a number"},
      {"Begin Ostrel.Quorvane A\nEnd\nstray\n", 3, "expected Begin"},
      {"Begin Ostrel.Quorvane A\nEnd\nBegin Ostrel.Quorvane B\n  k = 1\n", 4, "has no End"},
      {"Begin Ostrel.Quorvane A\nEnd\nBegin Ostrel.Quorvane a\nEnd\n", 3,
       "a second block named a (the first is on line 1)"},
  };
  testing::expect_each_refused(std::begin(cases), std::end(cases),
                               [](const char* text) { parse_bag_blocks(text); });
}

TEST(HostBagBlocks, ReplacingABlockKeepsTheRestOfTheTextAndTheContainersKeys) {
  const std::string form =
      "\xEF\xBB\xBF' a form\r\n"
      "Begin Ostrel.Quorvane A\r\n k = \"a\"   ' kept as written\r\nEnd\r\n"
      "' before B\n"
      "Begin Ostrel.Quorvane B\n k = \"b\"\n Left = 1200\n top = 600\nEnd\n"
      "Begin Ostrel.Quorvane C\n k = \"c\"\nEnd";
  // The name "b" finds block B, whose Begin line keeps its spelling. The given entries come first,
  // Top = 15 displaces "top = 600", and Left, which the new bag lacks, is carried over behind
  // them. Everything outside the block stays byte for byte, the mark at the start and the CRLF
  // endings included.
  EXPECT_EQ(replace_bag_block(form, BagFile{u"b", {{u"k", std::u16string(u"new")}, {u"Top", 15}}}),
            "\xEF\xBB\xBF' a form\r\n"
            "Begin Ostrel.Quorvane A\r\n k = \"a\"   ' kept as written\r\nEnd\r\n"
            "' before B\n"
            "Begin Ostrel.Quorvane B\n   k = \"new\"\n   Top = 15\n   Left = 1200\nEnd\n"
            "Begin Ostrel.Quorvane C\n k = \"c\"\nEnd");
  // No block is named D, so it goes at the end. The form stops without a line break, and one is
  // put in first, or Begin would run on from the last End.
  EXPECT_EQ(replace_bag_block(form, BagFile{u"D", {{u"k", 4}}}),
            form + "\nBegin Ostrel.Quorvane D\n   k = 4\nEnd\n");
  EXPECT_THROW(replace_bag_block("Begin Ostrel.Quorvane A\nk = oops\nEnd\n", BagFile{u"A", {}}),
               BagFileError);
}

TEST(HostBagBlocks, WrittenBlocksReadBackAndTwoOfOneNameAreRefused) {
  std::vector<BagFile> blocks = {BagFile{u"A", {{u"k", std::u16string(u"a")}}},
                                 BagFile{u"B", {{u"k", 4}, {u"x", 1.5}}}};
  const std::string text = format_bag_blocks(blocks);
  EXPECT_EQ(text,
            "Begin Ostrel.Quorvane A\n   k = \"a\"\nEnd\n"
            "Begin Ostrel.Quorvane B\n   k = 4\n   x = 1.5\nEnd\n");
  const auto again = parse_bag_blocks(text);
  ASSERT_EQ(again.size(), 2u);
  // Lookup ignores case and gives null for an unknown name, so the pointer is checked before it is
  // followed.
  ASSERT_NE(find_bag_block(again, u"b"), nullptr);
  EXPECT_EQ(find_bag_block(again, u"b")->entries.size(), 2u);
  EXPECT_EQ(find_bag_block(again, u"E"), nullptr);
  blocks.push_back(BagFile{u"a", {}});
  EXPECT_THROW(format_bag_blocks(blocks), BagFileError);
}

}  // namespace
}  // namespace ostrel::hostkit
