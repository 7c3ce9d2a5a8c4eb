/*
 * Checks how a file's type name is found: glob rules map a name to a MIME type, an XML document
 * supplies the comment in the user's language, and the extension serves when no rule knows the
 * name. The parsers are fed text held here, so most results do not depend on the machine. One test
 * adds the installed glob list, and the last one sets the locale variables itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "items/mime_types.h"
#include "scratch.h"

namespace ostrel::scripting {
namespace {

// A rule reads weight, type, pattern and optional flags, where cs asks for exact case. The rules
// with a word as weight or with no type must match nothing.
const char kGlobs[] =
    "# comment line\n"
    "50:text/plain:*.txt\n"
    "50:text/x-c++src:*.C:cs\n"
    "50:text/x-csrc:*.c\n"
    "55:application/x-compressed-tar:*.tar.gz\n"
    "50:application/gzip:*.gz\n"
    "60:text/x-makefile:makefile\n"
    "40:text/x-readme:README*\n"
    "10:image/x-weird:*.[ab]x\n"
    "garbage without colons\n"
    "abc:bad/weight:*.bad\n"
    "50::*.empty\n"
    "50:text/x-no-glob:__NOGLOBS__\n";

// a.tar.gz fits both *.tar.gz at 55 and *.gz at 50, and the heavier rule wins. prog.C also fits
// *.c without regard to case at the same weight and length, so the case-sensitive rule has to go
// first.
TEST(Globs, WeightThenLengthThenCaseRules) {
  auto table = parse_globs2(kGlobs);
  struct Case {
    const char* name;
    const char* type;  // nullptr: no match
  } cases[] = {
      {"notes.TXT", "text/plain"},  // case-insensitive by default
      {"prog.C", "text/x-c++src"},  // case-sensitive rule
      {"prog.c", "text/x-csrc"},
      {"a.tar.gz", "application/x-compressed-tar"},  // heavier and longer
      {"a.gz", "application/gzip"},
      {"Makefile", "text/x-makefile"},  // literal, case-insensitive
      {"README.md", "text/x-readme"},
      {"p.bx", "image/x-weird"},
      {"x.bad", nullptr},
      {"x.empty", nullptr},
      {"plain", nullptr},
  };
  for (auto& c : cases) {
    auto type = match_glob(table, c.name);
    if (c.type) {
      ASSERT_TRUE(type) << c.name;
      EXPECT_EQ(*type, c.type) << c.name;
    } else {
      EXPECT_FALSE(type) << c.name;
    }
  }
}

TEST(Globs, TheIndexAgreesWithTryingEveryRule) {
  // If the system has no such list, nothing is read and the comparison runs on the rules above
  // alone.
  std::ifstream in("/usr/share/mime/globs2", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str() + kGlobs;
  GlobTable indexed = parse_globs2(text);
  // Only the rules are copied and the index stays empty, so this table gives the answers of a
  // plain search to hold the indexed one against.
  GlobTable linear;
  linear.rules = indexed.rules;
  for (const char* name : {"a.txt", "A.TXT", "x.tar.gz", "Makefile", "makefile", "prog.C", "prog.c",
                           "core", "CORE", "README.md", "p.bx", "f.", "", ".hidden", "no_extension",
                           "archive.tar.bz2", "photo.JPEG", "x.qqzzx", "~"}) {
    EXPECT_EQ(match_glob(indexed, name), match_glob(linear, name)) << name;
  }
}

// Holds traps for the parser: character references in decimal and hex, an attribute in single
// quotes, an empty comment element, and a comments element whose name merely starts the same way.
const char kXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<mime-type xmlns="http://www.freedesktop.org/standards/shared-mime-info" type="text/plain">
  <comment>plain text &amp; more</comment>
  <comment xml:lang="ru">простой текст</comment>
  <comment xml:lang="pt_BR">texto simples</comment>
  <comment xml:lang="pt">texto</comment>
  <comment xml:lang='de'>Text &#x41;&#66;</comment>
  <comment/>
  <comments>not a comment</comments>
</mime-type>)";

TEST(MimeComment, PicksTheUserLanguageThenEnglish) {
  // An exact language and territory is preferred, so pt_BR does not take pt. pt_PT has no entry
  // and falls back to pt, de_DE@euro to de, and fr_FR to the comment without a language.
  struct Case {
    const char* language;
    const char* comment;
  } cases[] = {
      {"ru_RU.UTF-8", "простой текст"},
      {"pt_BR.UTF-8", "texto simples"},
      {"pt_PT", "texto"},
      {"de_DE@euro", "Text AB"},
      {"", "plain text & more"},
      {"fr_FR", "plain text & more"},
  };
  for (auto& c : cases) {
    auto comment = parse_mime_comment(kXml, c.language);
    ASSERT_TRUE(comment) << c.language;
    EXPECT_EQ(*comment, c.comment) << c.language;
  }
}

TEST(MimeComment, SurvivesMalformedDocuments) {
  const char* cases[] = {"",
                         "<comment",
                         "<comment>unterminated",
                         "<comment xml:lang=>x</comment>",
                         "<comment xml:lang=\"ru>x</comment>",
                         "&#xFFFFFFFF;<comment>&#;</comment>"};
  // The results are ignored on purpose: the calls only have to return.
  for (const char* xml : cases) parse_mime_comment(xml, "ru");
  // An unknown entity and a reference to character 0 stay in the text as written.
  EXPECT_EQ(parse_mime_comment("<comment>&bogus; &#0;</comment>", ""), "&bogus; &#0;");
}

TEST(FileType, FallsBackToTheExtension) {
  // LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared for the C locale to
  // count. The guards put the old values back at the end of the test.
  const testing::ScopedEnv lang("LANG", "C");
  const auto all = testing::ScopedEnv::unset("LC_ALL");
  const auto messages = testing::ScopedEnv::unset("LC_MESSAGES");
  // Names that no database knows.
  EXPECT_EQ(file_type("archive.qqzzx"), u"QQZZX File");
  EXPECT_EQ(file_type("noextension_qqzz"), u"File");
  EXPECT_EQ(file_type("trailing."), u"File");
  EXPECT_EQ(user_language(), "");
  {
    // With LANG still C, the language must now come from LC_MESSAGES.
    const testing::ScopedEnv russian("LC_MESSAGES", "ru_RU.UTF-8");
    EXPECT_EQ(user_language(), "ru_RU.UTF-8");
  }
}

}  // namespace
}  // namespace ostrel::scripting
