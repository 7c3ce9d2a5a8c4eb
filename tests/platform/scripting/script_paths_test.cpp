// The path functions for scripts: text in, text out, with the platform's results.
#include <gtest/gtest.h>

#include <unistd.h>

#include "objects/wildcards.h"
#include "script_fixture.h"

namespace ostrel::scripting::testing {
namespace {

using PathsTest = ScriptTest;

// One row of a test table. Both pointers are read up to their terminating null, so a row can't
// describe a text with a null inside it.
struct TextCase {
  const char16_t* input;
  const char16_t* expected;
};

using TextMember = HRESULT (IFileSystem3::*)(BSTR, BSTR*);

// Calls one member for each row through a member pointer, so functions of the same signature share
// this loop. A call that doesn't return S_OK ends only this helper, and the test goes on with its
// next table; a wrong text is reported and the loop continues.
void expect_results(IFileSystem3* fso, TextMember member, const char* name,
                    std::initializer_list<TextCase> cases) {
  for (const TextCase& c : cases) {
    com::Bstr result;
    ASSERT_EQ((fso->*member)(com::Bstr(c.input).get(), result.put()), S_OK);
    EXPECT_EQ(result.view(), std::u16string_view(c.expected))
        << name << "(\"" << bytes_of(com::Bstr(c.input).get()) << "\")";
  }
}

TEST_F(PathsTest, TextFunctionsGiveThePlatformsResults) {
  expect_results(script_.get(), &IFileSystem3::GetParentFolderName, "GetParentFolderName",
                 {{u"a", u""},
                  {u"a/a/a", u"a/a"},
                  {u"a\\a\\a", u"a\\a"},
                  {u"a/a//\\\\", u"a"},
                  {u"c:\\\\a", u"c:\\"},
                  {u"c:\\a", u"c:\\"},
                  {u"ac:\\a", u"ac:"},
                  {u"\\a", u"\\"},
                  {u"", u""}});
  expect_results(script_.get(), &IFileSystem3::GetFileName, "GetFileName",
                 {{u"a", u"a"},
                  {u"a/a.b", u"a.b"},
                  {u"a\\", u"a"},
                  {u"c:", u""},
                  {u"/\\", u""},
                  {u"C:\\", u""},
                  {u"C:name", u"name"}});
  // Only the part from the last dot on is cut, so a.b.c gives a.b, and .a has nothing left.
  expect_results(script_.get(), &IFileSystem3::GetBaseName, "GetBaseName",
                 {{u"a", u"a"},
                  {u"a/a.b.c", u"a.b"},
                  {u"a.b\\", u"a"},
                  {u"c:", u""},
                  {u"/\\", u""},
                  {u".a", u""},
                  {u"C:\\testfile.txt", u"testfile"}});
  // The dot must be in the last component: in d.x\f it belongs to the folder, so the result is
  // empty. The extension's case is kept.
  expect_results(script_.get(), &IFileSystem3::GetExtensionName, "GetExtensionName",
                 {{u"noext", u""}, {u"n.o.ext", u"ext"}, {u"n.o.eXt", u"eXt"}, {u"d.x\\f", u""}});
  // A drive is exactly one letter and a colon, returned in the case it was given. For a network
  // path the server and share together take its place.
  expect_results(script_.get(), &IFileSystem3::GetDriveName, "GetDriveName",
                 {{u"C:\\1.tst", u"C:"},
                  {u"O:\\1.tst", u"O:"},
                  {u"O:", u"O:"},
                  {u"o:", u"o:"},
                  {u"OO:", u""},
                  {u":", u""},
                  {u"O", u""},
                  {u"\\\\server\\share\\a", u"\\\\server\\share"}});
}

TEST_F(PathsTest, BuildPathMergesOneSeparatorAtMost) {
  // One separator is dropped only where both sides bring one: two and two make three, but none and
  // two stay two. After a bare C: none is added, since C:\name.tmp would mean the root and not the
  // drive's current folder. The .. component is kept unresolved, and an empty side adds nothing.
  const struct {
    const char16_t* path;
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {u"C:\\path", u"name.tmp", u"C:\\path\\name.tmp"},
      {u"C:\\path\\", u"name.tmp", u"C:\\path\\name.tmp"},
      {u"C:\\path", u"\\name.tmp", u"C:\\path\\name.tmp"},
      {u"C:\\path\\", u"\\name.tmp", u"C:\\path\\name.tmp"},
      {u"C:\\path", u"\\\\name.tmp", u"C:\\path\\\\name.tmp"},
      {u"C:\\path\\\\", u"\\\\name.tmp", u"C:\\path\\\\\\name.tmp"},
      {u"C:\\path", u"..\\name.tmp", u"C:\\path\\..\\name.tmp"},
      {u"C:", u"name.tmp", u"C:name.tmp"},
      {u"path", u"", u"path"},
      {u"", u"path", u"path"},
  };
  for (const auto& c : cases) {
    com::Bstr result;
    ASSERT_EQ(script_->BuildPath(com::Bstr(c.path).get(), com::Bstr(c.name).get(), result.put()),
              S_OK);
    EXPECT_EQ(result.view(), std::u16string_view(c.expected))
        << bytes_of(com::Bstr(c.path).get()) << " + " << bytes_of(com::Bstr(c.name).get());
  }
}

TEST_F(PathsTest, AbsolutePathNamesStartAtTheDrivesRootAndKeepWildcardsAsText) {
  make_folder(at("docs"));
  make_folder(at("docs/reports"));
  // Each entry ties a drive letter to a host folder. With R: on the test's own folder, the
  // expected texts don't depend on where that folder lies.
  std::string table = "C:=/;R:=" + root_;
  set_env("OSTREL_DRIVES", table);
  ScopedWorkingDirectory cwd(at("docs/reports"));
  // The working directory is R:\docs\reports, so a bare r: or an empty text gives it and r:..
  // gives its parent. Going up stops at the root: r:\..\..\docs is R:\docs. Letters come back in
  // upper case.
  const TextCase cases[] = {
      {u"r:", u"R:\\docs\\reports"},
      {u"r:..", u"R:\\docs"},
      {u"r:\\\\\\", u"R:\\"},
      {u"r:*.*\\may97", u"R:\\docs\\reports\\*.*\\may97"},
      {u"region1", u"R:\\docs\\reports\\region1"},
      {u"r:\\..\\..\\docs", u"R:\\docs"},
      {u"", u"R:\\docs\\reports"},
  };
  for (const TextCase& c : cases) {
    com::Bstr result;
    ASSERT_EQ(script_->GetAbsolutePathName(com::Bstr(c.input).get(), result.put()), S_OK);
    EXPECT_EQ(result.view(), std::u16string_view(c.expected)) << bytes_of(com::Bstr(c.input).get());
  }
  com::Bstr result;
  // A high surrogate with no partner is not valid UTF-16 and has no UTF-8 form, so the call has to
  // fail rather than return an altered name.
  EXPECT_TRUE(fails_with(script_->GetAbsolutePathName(com::Bstr(u"a\xD800").get(), result.put()),
                         CTL_E_BADFILENAMEORNUMBER, u"Bad file name or number"));
}

TEST_F(PathsTest, TempNamesHaveThePlatformsFormAndCreateNothing) {
  com::Bstr first, second;
  ASSERT_EQ(script_->GetTempName(first.put()), S_OK);
  ASSERT_EQ(script_->GetTempName(second.put()), S_OK);
  for (const com::Bstr* name : {&first, &second}) {
    const std::string text = bytes_of(name->get());
    // The form is rad, five digits and .tmp: 3 + 5 + 4 = 12. This check must stop the test,
    // because substr(8) below throws on a text shorter than 8.
    ASSERT_EQ(text.size(), 12u) << text;
    EXPECT_EQ(text.substr(0, 3), "rad");
    // The search starts after rad, and the first character that is no lower-case hexadecimal digit
    // must be the dot at index 8. That proves indexes 3 to 7 are all digits.
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef", 3), 8u) << text;
    EXPECT_EQ(text.substr(8), ".tmp");
  }
  EXPECT_NE(first.view(), second.view());
}

TEST(Wildcards, OnlyStarAndQuestionMarkAreSpecialAndCaseCounts) {
  // A star may take nothing, while a question mark needs exactly one character. For a*b against
  // axxbyb the star has to reach past the first b, so a matcher that stops at the first fit would
  // fail. Unlike in some shells, *.* needs a real dot and brackets stand for themselves.
  const struct {
    const char16_t* pattern;
    const char16_t* name;
    bool matches;
  } cases[] = {
      {u"*", u"", true},
      {u"*", u".hidden", true},
      {u"*.txt", u"a.txt", true},
      {u"*.txt", u"a.TXT", false},
      {u"*.txt", u"a.txt.bak", false},
      {u"a*b", u"ab", true},
      {u"a*b", u"a*b", true},
      {u"a*b", u"axxbyb", true},
      {u"a*b", u"axxbyc", false},
      {u"?", u"a", true},
      {u"?", u"", false},
      {u"?", u"\U0001F600", true},  // a surrogate pair is one character
      {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},
      {u"[ab]", u"a", false},
      {u"[ab]", u"[ab]", true},
      {u"*.*", u"noext", false},
      {u"*.*", u"a.b", true},
      {u"**?", u"x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches)
        << bytes_of(com::Bstr(c.pattern).get()) << " ~ " << bytes_of(com::Bstr(c.name).get());
  // The separator or the drive's colon ends the part that is ignored, so the question mark in C:a?
  // counts.
  EXPECT_TRUE(has_wildcards(u"C:\\d\\*.txt"));
  EXPECT_TRUE(has_wildcards(u"C:a?"));
  EXPECT_FALSE(has_wildcards(u"C:\\d*\\a.txt"));  // only the last component counts
}

}  // namespace
}  // namespace ostrel::scripting::testing
