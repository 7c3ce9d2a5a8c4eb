#include <gtest/gtest.h>

#include <filesystem>

#include "calls/errors.h"
#include "paths/name_text.h"
#include "paths/paths.h"
#include "service_fixture.h"

namespace ostrel::scripting {
namespace {

TEST(GetFileName, IsTheLastComponentByTextAlone) {
  struct Case {
    std::u16string_view path, name;
  } cases[] = {
      {u"C:\\Data\\a.txt", u"a.txt"},
      {u"C:\\Data\\", u"Data"},
      {u"C:\\", u""},
      {u"C:", u""},
      {u"a/b.c", u"b.c"},
      {u"", u""},
      {u"C:a.txt", u"a.txt"},
      {u"x//y\\\\", u"y"},
      {u"/", u""},
      {u"no*such?name", u"no*such?name"},
  };
  for (auto& c : cases)
    EXPECT_EQ(last_component(c.path), c.name) << std::string(c.path.begin(), c.path.end());
}

TEST(SplitParent, GivesTheFolderAndTheLastName) {
  struct Case {
    std::string_view abs, parent, name;
  } cases[] = {
      {"/a/b", "/a", "b"},
      {"/a", "/", "a"},
      {"/", "/", ""},
      {"/srv/data/a long name.txt", "/srv/data", "a long name.txt"},
      {"/x/y/z/deeper/than/one/search/step/of/the/library",
       "/x/y/z/deeper/than/one/search/step/of/the", "library"},
  };
  for (auto& c : cases) {
    const ParentAndName split = split_parent(c.abs);
    EXPECT_EQ(split.parent, c.parent) << c.abs;
    EXPECT_EQ(split.name, c.name) << c.abs;
  }
}

TEST(DriveTable, ParsesLettersCaseInsensitivelyAndSkipsBadEntries) {
  auto table = parse_drive_table("c:=/;D:=/srv/data/;bad;E:=relative;d:=/srv/other//");
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].letter, 'C');
  EXPECT_EQ(table[0].dir, "/");
  EXPECT_EQ(table[1].letter, 'D');
  EXPECT_EQ(table[1].dir, "/srv/other");  // a later entry for the same letter wins
}

TEST(DriveTable, ResolvesAndDisplaysByLongestComponentPrefix) {
  auto table = parse_drive_table("C:=/;D:=/srv/data");
  struct Case {
    std::u16string_view text;
    std::string abs;
    std::u16string_view shown;
  } cases[] = {
      {u"C:\\Data\\a.txt", "/Data/a.txt", u"C:\\Data\\a.txt"},
      {u"d:\\x\\\\y\\", "/srv/data/x/y", u"D:\\x\\y"},
      {u"D:", "/srv/data", u"D:\\"},
      {u"D:\\..\\..", "/srv/data", u"D:\\"},  // ".." stops at the drive's root
      {u"/srv/data2/f", "/srv/data2/f", u"C:\\srv\\data2\\f"},
      {u"C:/a/./b/../c", "/a/c", u"C:\\a\\c"},
      {u"/srv/data", "/srv/data", u"D:\\"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(resolve_path(c.text, table), c.abs);
    EXPECT_EQ(display_path(c.abs, table), c.shown);
  }
  auto only_d = parse_drive_table("D:=/srv/data");
  EXPECT_EQ(display_path("/etc/passwd", only_d), u"/etc/passwd");  // under no drive
  EXPECT_FALSE(drive_of("/etc/passwd", only_d));
}

TEST(ResolvePath, RelativePathsStartAtTheWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string expected = std::string(cwd) == "/" ? "/sub/f" : std::string(cwd) + "/sub/f";
  EXPECT_EQ(resolve_path(u"sub\\f\\", {{'C', "/"}}), expected);
}

// "T:a" names "a" in the drive's current folder: the working folder when that lies under the
// drive, else the drive's root. ".." never climbs above the drive's root.
using DriveRelativeNames = testing::ServiceTest;
TEST_F(DriveRelativeNames, StartAtTheWorkingFolderOnlyWhenItLiesUnderTheirDrive) {
  // As the working folder reads: without links, which the drive table is compared against.
  const std::string base = std::filesystem::canonical(root_);
  const std::string drive = base + "/drive";
  testing::make_folder(drive);
  testing::make_folder(drive + "/work");
  const auto table = parse_drive_table("C:=/;T:=" + drive);
  struct Case {
    std::string working_folder;
    std::u16string_view text;
    std::string abs;
  } cases[] = {
      // Outside the drive: its root.
      {base, u"T:x", drive + "/x"},
      {base, u"T:.", drive},
      {base, u"T:..", drive},
      {base, u"T:", drive},
      {base, u"T:\\x", drive + "/x"},
      {base, u"C:x", base + "/x"},
      {base, u"C:.", base},
      // Under it: the working folder, and ".." stops at the drive's root.
      {drive + "/work", u"T:x", drive + "/work/x"},
      {drive + "/work", u"t:.", drive + "/work"},
      {drive + "/work", u"T:..", drive},
      {drive + "/work", u"T:..\\..\\x", drive + "/x"},
      {drive + "/work", u"T:\\x", drive + "/x"},
      {drive + "/work", u"C:..", drive},
  };
  for (const Case& c : cases) {
    testing::ScopedWorkingDirectory here(c.working_folder);
    EXPECT_EQ(resolve_path(c.text, table), c.abs)
        << std::string(c.text.begin(), c.text.end()) << " in " << c.working_folder;
  }
}

// Text that is nearly an absolute, normalised path in bytes resolves as any other text; only
// text that is one already comes back as it is.
TEST(ResolvePath, FoldsTextThatIsNearlyNormalised) {
  auto table = parse_drive_table("C:=/");
  struct Case {
    std::u16string_view text;
    std::string abs;
  } cases[] = {
      {u"/", "/"},
      {u"/a/b.txt", "/a/b.txt"},
      {u"/.hidden/..b/c.", "/.hidden/..b/c."},
      {u"/a/./b", "/a/b"},
      {u"/a/../b", "/b"},
      {u"/a/b/..", "/a"},
      {u"/a/.", "/a"},
      {u"/..", "/"},
      {u"//a", "/a"},
      {u"/a//b", "/a/b"},
      {u"/a/b/", "/a/b"},
      {u"/a\\b", "/a/b"},
      {u"/caf\u00e9/x", "/caf\xC3\xA9/x"},
  };
  for (auto& c : cases)
    EXPECT_EQ(resolve_path(c.text, table), c.abs) << std::string(c.text.begin(), c.text.end());
}

TEST(ResolvePath, RefusesBadTextAndUnmappedDrives) {
  auto table = parse_drive_table("C:=/");
  struct Case {
    std::u16string text;
    HRESULT code;
  } cases[] = {
      {std::u16string(u"/tmp/a\0b", 8), CTL_E_BADFILENAMEORNUMBER},
      {u"/tmp/\xD800x", CTL_E_BADFILENAMEORNUMBER},       // lone high surrogate
      {u"/tmp/\xDC10", CTL_E_BADFILENAMEORNUMBER},        // low surrogate outside the escapes
      {u"/tmp/\xDCC3\xDCA9", CTL_E_BADFILENAMEORNUMBER},  // escapes of bytes that are UTF-8
      {u"Q:\\file", CTL_E_PATHNOTFOUND},                  // letter not mapped
      {u"", CTL_E_ILLEGALFUNCTIONCALL},
  };
  for (auto& c : cases)
    EXPECT_TRUE(testing::fails_with([&] { resolve_path(c.text, table); }, c.code));
}

TEST(NameText, NonUtf8BytesRoundTripThroughLoneSurrogates) {
  std::string cases[] = {
      "plain",
      "\xC3\xA9t\xC3\xA9",
      "\xFF\xFE",
      "a\x80z",
      "\xED\xB2\x80",  // encoded surrogate
      "\xC0\xAF",      // overlong "/"
      "\xF0\x9F\x98\x80",
      "\xE2\x82",  // cut short
  };
  for (const auto& bytes : cases) {
    auto text = bytes_to_utf16(bytes);
    auto back = utf16_to_bytes(text);
    ASSERT_TRUE(back) << bytes;
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(bytes_to_utf16("a\xFF"), u"a\xDCFF");
  EXPECT_EQ(bytes_to_utf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}

}  // namespace
}  // namespace ostrel::scripting
