// The six copy, move and delete members of the service object for scripts: wildcards in the
// last component of the source, and moves within and across file systems.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <vector>

#include "script_fixture.h"

namespace ostrel::scripting::testing {
namespace {

// Gives every test a filled src and an empty dst. Each file holds its own name as content, so
// after a copy or move the content tells which source it came from.
class WildcardsTest : public ScriptTest {
 protected:
  // src holds names with dots, stars and question marks, and two folders.
  void SetUp() override {
    // The base fixture comes first, because the folders below are made under the place that at()
    // gives.
    ScriptTest::SetUp();
    fill("src");
    make_folder(at("dst"));
  }
  // Takes the folder's name so that a test can make several equal sets, as the deletion test does
  // for each pattern.
  void fill(const std::string& folder) {
    make_folder(at(folder));
    // Two of these names, a*b and a?, hold wildcard characters as plain text, with ab beside them
    // as a second match for either pattern.
    for (const char* name : {"a.txt", "b.txt", ".c.txt", "d.TXT", "a*b", "a?", "ab", "e.txt.bak"})
      write_file(at(folder + "/" + name), name);
    make_folder(at(folder + "/f.txt"));  // a folder: never a file's match
    make_folder(at(folder + "/g"));
    write_file(at(folder + "/g/inner"), "inner");
  }

  // Asks for the ten names that fill() makes, in a fixed order, so results compare with a written
  // list without sorting. Other names, such as renamed or link, are not seen and need a check of
  // their own.
  std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const char* name :
         {"a.txt", "b.txt", ".c.txt", "d.TXT", "a*b", "a?", "ab", "e.txt.bak", "f.txt", "g"})
      if (exists(at(folder + "/" + name))) names.push_back(name);
    return names;
  }

  com::Bstr source(const std::string& pattern) { return path_text(at("src/" + pattern)); }
  com::Bstr destination() { return path_text(at("dst")); }
};

using Names = std::vector<std::string>;

TEST_F(WildcardsTest, DeleteFileTakesEveryMatchingFileAndNothingElse) {
  // A leading dot isn't special, so *.txt takes .c.txt too, but it leaves d.TXT for its case and
  // f.txt for being a folder. Both a? and a*b match two files, the one of that very name and ab.
  // The names left must be in the order of names_in().
  const struct {
    const char* pattern;
    Names left;
  } cases[] = {
      {"*.txt", {"d.TXT", "a*b", "a?", "ab", "e.txt.bak", "f.txt", "g"}},
      {"a?", {"a.txt", "b.txt", ".c.txt", "d.TXT", "a*b", "e.txt.bak", "f.txt", "g"}},
      {"a*b", {"a.txt", "b.txt", ".c.txt", "d.TXT", "a?", "e.txt.bak", "f.txt", "g"}},
      {"*", {"f.txt", "g"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each pattern gets a fresh folder, since the deletions of one case would change what the next
    // one finds.
    const std::string folder = "case" + std::to_string(n++);
    fill(folder);
    ASSERT_EQ(script_->DeleteFile(path_text(at(folder + "/" + c.pattern)).get(), VARIANT_FALSE),
              S_OK)
        << c.pattern;
    EXPECT_EQ(names_in(folder), c.left) << c.pattern;
  }
}

TEST_F(WildcardsTest, NoMatchAndWildcardsElsewhereAreErrors) {
  // The error follows the kind of item asked for: a file member reports a missing file, a folder
  // member a missing path.
  EXPECT_TRUE(fails_with(script_->DeleteFile(source("*.none").get(), VARIANT_FALSE),
                         CTL_E_FILENOTFOUND, u"File not found"));
  EXPECT_TRUE(fails_with(script_->DeleteFolder(source("*.none").get(), VARIANT_FALSE),
                         CTL_E_PATHNOTFOUND, u"Path not found"));
  EXPECT_TRUE(
      fails_with(script_->CopyFile(source("*.none").get(), destination().get(), VARIANT_TRUE),
                 CTL_E_FILENOTFOUND, u"File not found"));
  EXPECT_TRUE(fails_with(script_->MoveFolder(source("x*").get(), destination().get()),
                         CTL_E_PATHNOTFOUND, u"Path not found"));
  // A wildcard in a folder's name is that name, literally.
  com::Bstr inner = path_text(at("s*/a.txt"));
  // If s* were expanded it would find src, and a.txt in it would be deleted.
  EXPECT_TRUE(fails_with(script_->DeleteFile(inner.get(), VARIANT_FALSE), CTL_E_PATHNOTFOUND,
                         u"Path not found"));
  // All ten names are still there, so none of the failed calls took anything along.
  EXPECT_EQ(names_in("src").size(), 10u);
}

TEST_F(WildcardsTest, TheControlsCallsAndSingleNamesStayLiteral) {
  // "a*b" names the one file of that name, whichever side calls.
  ASSERT_EQ(fso_->DeleteFile(source("a*b").get(), VARIANT_FALSE), S_OK);
  // As a pattern a*b would have matched ab as well; that ab survives shows the text was taken
  // literally.
  EXPECT_FALSE(exists(at("src/a*b")));
  EXPECT_TRUE(exists(at("src/ab")));
  // No file is called *.txt, so the literal name isn't found although a.txt and b.txt would match
  // it.
  EXPECT_TRUE(fails_with(fso_->DeleteFile(source("*.txt").get(), VARIANT_FALSE), CTL_E_FILENOTFOUND,
                         u"File not found"));
  EXPECT_TRUE(fails_with(fso_->CopyFile(source("?.txt").get(), destination().get(), VARIANT_TRUE),
                         CTL_E_FILENOTFOUND, u"File not found"));
  EXPECT_TRUE(exists(at("src/a.txt")));
}

TEST_F(WildcardsTest, CopiesAndMovesOfMatchesKeepTheirNamesInTheDestinationFolder) {
  // One character before .txt fits a.txt and b.txt; .c.txt has two there and stays out.
  ASSERT_EQ(script_->CopyFile(source("?.txt").get(), destination().get(), VARIANT_TRUE), S_OK);
  EXPECT_EQ(names_in("dst"), (Names{"a.txt", "b.txt"}));
  EXPECT_EQ(read_file(at("dst/a.txt")), "a.txt");
  // The same copy again, now without leave to overwrite, meets the files that the first one made.
  EXPECT_TRUE(
      fails_with(script_->CopyFile(source("?.txt").get(), destination().get(), VARIANT_FALSE),
                 CTL_E_FILEALREADYEXISTS, u"File already exists"));

  // A folder goes into dst under its own name with all it holds. The later failing move relies on
  // this g being there.
  ASSERT_EQ(script_->CopyFolder(source("g*").get(), destination().get(), VARIANT_TRUE), S_OK);
  EXPECT_EQ(read_file(at("dst/g/inner")), "inner");
  // This takes ab along too, as it fits the same pattern.
  ASSERT_EQ(script_->MoveFile(source("a?").get(), destination().get()), S_OK);
  EXPECT_TRUE(exists(at("dst/a?")));
  EXPECT_FALSE(exists(at("src/a?")));
  // g is in dst already: a move never replaces.
  EXPECT_TRUE(fails_with(script_->MoveFolder(source("?").get(), destination().get()),
                         CTL_E_FILEALREADYEXISTS, u"File already exists"));
  // The mirror of the file case: among the names ending in .txt only the folder f.txt goes, and
  // the files stay.
  ASSERT_EQ(script_->DeleteFolder(source("*.txt").get(), VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("src/f.txt")));
  EXPECT_TRUE(exists(at("src/a.txt")));
}

TEST_F(WildcardsTest, MovesOfSingleItems) {
  // Without a wildcard, and with nothing at the destination yet, the last component is the item's
  // new name.
  ASSERT_EQ(script_->MoveFile(source("ab").get(), path_text(at("dst/renamed")).get()), S_OK);
  EXPECT_EQ(read_file(at("dst/renamed")), "ab");
  EXPECT_TRUE(
      fails_with(script_->MoveFile(source("a.txt").get(), path_text(at("dst/renamed")).get()),
                 CTL_E_FILEALREADYEXISTS, u"File already exists"));
  EXPECT_TRUE(fails_with(script_->MoveFile(source("none").get(), destination().get()),
                         CTL_E_FILENOTFOUND, u"File not found"));
  // The item g exists but is a folder, which for a file move counts as not found.
  EXPECT_TRUE(fails_with(script_->MoveFile(source("g").get(), destination().get()),
                         CTL_E_FILENOTFOUND, u"File not found"));
  // The separator at the end says that dst is the folder to move into, so g arrives as dst/g.
  ASSERT_EQ(script_->MoveFolder(source("g").get(), path_text(at("dst") + "/").get()), S_OK);
  EXPECT_EQ(read_file(at("dst/g/inner")), "inner");
  // The destination lies below the source: dst would have to move into its own dst/g. This uses
  // the g moved in the step before.
  EXPECT_TRUE(
      fails_with(script_->MoveFolder(path_text(at("dst")).get(), path_text(at("dst/g/x")).get()),
                 CTL_E_PERMISSIONDENIED, u"Permission denied"));
  // A drive's root can't be moved either.
  EXPECT_TRUE(fails_with(script_->MoveFolder(com::Bstr(u"C:\\").get(), destination().get()),
                         CTL_E_PERMISSIONDENIED, u"Permission denied"));
}

// A small file system of the test's own, mounted inside its folder.
class AcrossFileSystemsTest : public WildcardsTest {
 protected:
  void SetUp() override {
    WildcardsTest::SetUp();
    make_folder(at("other"));
    // The limit of 4 MiB lets the test fill the disk with one file. Mounting needs privileges, so
    // a refusal skips the test instead of failing it.
    if (::mount("tmpfs", at("other").c_str(), "tmpfs", 0, "size=4m") != 0)
      GTEST_SKIP() << "mounting a tmpfs is refused here";
    mounted_ = true;
  }
  void TearDown() override {
    // TearDown also runs after a skip, hence the flag. The mount must go before the base fixture
    // cleans up, because a folder can't be removed while it is a mount point; the detaching form
    // works even if something still has it open.
    if (mounted_) ::umount2(at("other").c_str(), MNT_DETACH);
    mounted_ = false;
    WildcardsTest::TearDown();
  }
  bool mounted_ = false;
};

TEST_F(AcrossFileSystemsTest, AMoveCopiesWholeThenRemovesTheSource) {
  struct stat a, b;
  ASSERT_EQ(stat(at("src").c_str(), &a), 0);
  ASSERT_EQ(stat(at("other").c_str(), &b), 0);
  // On one device a plain rename would do, and the test would pass without ever reaching the copy.
  ASSERT_NE(a.st_dev, b.st_dev);
  // The target is relative. Its file moves away first, so when the link is moved it points to
  // nothing in src, and following it would fail.
  ASSERT_EQ(::symlink("a.txt", at("src/link").c_str()), 0);

  ASSERT_EQ(script_->MoveFile(source("a.txt").get(), path_text(at("other/a.txt")).get()), S_OK);
  EXPECT_EQ(read_file(at("other/a.txt")), "a.txt");
  EXPECT_FALSE(exists(at("src/a.txt")));
  ASSERT_EQ(script_->MoveFile(source("link").get(), path_text(at("other") + "/").get()), S_OK);
  struct stat link;
  // lstat looks at the link itself; stat would follow it to other/a.txt and report a regular file.
  ASSERT_EQ(lstat(at("other/link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));  // moved as the link
  // A folder has to be copied with its contents before the source goes, which the file inside g
  // shows.
  ASSERT_EQ(script_->MoveFolder(source("g").get(), path_text(at("other/g")).get()), S_OK);
  EXPECT_EQ(read_file(at("other/g/inner")), "inner");
  EXPECT_FALSE(exists(at("src/g")));
  // Onto an existing item nothing moves, and the source stays.
  EXPECT_TRUE(
      fails_with(script_->MoveFile(source("b.txt").get(), path_text(at("other/a.txt")).get()),
                 CTL_E_FILEALREADYEXISTS, u"File already exists"));
  EXPECT_TRUE(exists(at("src/b.txt")));
  // A copy cut short by a full disk leaves the source where it was.
  write_file(at("src/big"), std::string(5 << 20, 'x'));
  // The file has 5 << 20 = 5,242,880 bytes and the whole file system 4,194,304, so the copy must
  // run out of room.
  EXPECT_TRUE(fails_with(script_->MoveFile(source("big").get(), path_text(at("other/big")).get()),
                         CTL_E_DISKFULL, u"Disk full"));
  EXPECT_TRUE(exists(at("src/big")));
  // The partly written copy is removed too, so a failed move leaves nothing at the destination.
  EXPECT_FALSE(exists(at("other/big")));
}

}  // namespace
}  // namespace ostrel::scripting::testing
