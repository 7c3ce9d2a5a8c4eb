// A move deletes only what its copy read, and the tick removes only the folder its clear
// emptied, however the paths they name again were changed in between: at the point where a
// move's deletion run begins (the service's after_copy hook) or before the tick. As root, with
// nobody owning a folder above the source where the table asks for it.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "operations_fixture.h"
#include "ostrel/forms/event_loop.h"
#include "ostrel/scripting/test_hooks.h"

namespace ostrel::testing {
namespace {

using ::testing::IsEmpty;

// What the next copy's return runs, once.
std::function<void()> after_copy;
std::function<void()> during_copy;

class KeptIdentityTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    scripting::Hooks().after_copy = [](const char*) {
      if (auto swap = std::exchange(after_copy, nullptr)) swap();
    };
    scripting::Hooks().copy_fault = [] {
      if (auto change = std::exchange(during_copy, nullptr)) change();
      return 0;
    };
  }
  void TearDown() override {
    scripting::Hooks() = scripting::TestHooks{};
    after_copy = nullptr;
    during_copy = nullptr;
    OperationsTest::TearDown();
  }
  void rename_in_temp(const char* from, const char* to) {
    ASSERT_EQ(std::rename(temp.at(from).c_str(), temp.at(to).c_str()), 0) << from;
  }
  static void as_nobody(const std::string& command) {
    const std::string line =
        "setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '" + command + "'";
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
  }
};

// The source folder is renamed away once copied, and another folder takes its name: the move's
// clear touches neither (its calls fail with "Path/File access error" and are skipped), and no
// failure reaches the host.
TEST_F(KeptIdentityTest, AFolderMoveClearsNoFolderThatItsCopyDidNotRead) {
  temp.file("t/copied.txt", "copied");
  temp.file("other/not-copied.txt", "keep");
  temp.folder("r");
  set_folder(temp.at("t"));
  set_folder_move_receiver(temp.at("r"));
  after_copy = [&] {
    rename_in_temp("t", "t-read");
    rename_in_temp("other", "t");
  };

  EXPECT_NO_THROW(control->FolderMove());

  EXPECT_EQ(temp.read("r/t/copied.txt"), "copied");
  EXPECT_EQ(temp.read("t/not-copied.txt"), "keep");
  EXPECT_EQ(temp.read("t-read/copied.txt"), "copied");
  EXPECT_THAT(Inspect::emptied_folders(*control), IsEmpty());
}

// The table's case: nobody owns the folder above the source and, once it is copied, swaps the
// source's parent for a link to a root-owned folder that also holds a `victim`. Root's files keep
// their content and protection, and no tick removes root's folder.
TEST_F(KeptIdentityTest, AFolderMoveDoesNotFollowTheUsersSwapToRootsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  temp.folder("home");
  ASSERT_EQ(chown(temp.at("home").c_str(), 65534, 65534), 0);
  as_nobody("mkdir -p " + temp.at("home/x/victim") + " && printf mine > " +
            temp.at("home/x/victim/f.txt"));
  temp.file("root/victim/secret.txt", "root's");
  temp.set_read_only("root/victim/secret.txt", true);
  temp.folder("r");
  set_folder(temp.at("home/x/victim"));
  set_folder_move_receiver(temp.at("r"));
  after_copy = [&] {
    as_nobody("mv " + temp.at("home/x") + " " + temp.at("home/y") + " && ln -s " + temp.at("root") +
              " " + temp.at("home/x"));
  };

  EXPECT_NO_THROW(control->FolderMove());
  Inspect::Timer1_Timer(*control);

  EXPECT_EQ(temp.read("r/victim/f.txt"), "mine");
  EXPECT_EQ(temp.read("root/victim/secret.txt"), "root's");
  EXPECT_EQ(attributes_of(temp.at("root/victim/secret.txt")) & 1, 1);
  EXPECT_EQ(temp.read("home/y/victim/f.txt"), "mine");
}

// A file move deletes neither a file that took the source's name after the copy, nor a source
// that changed while it was copied (it grew: the copy holds what it read, not the whole file).
TEST_F(KeptIdentityTest, AFileMoveDeletesOnlyTheFileAsItsCopyReadIt) {
  temp.folder("r");
  set_file(temp.at("f.txt"));
  set_file_move_receiver(temp.at("r"));

  temp.file("f.txt", "copied");
  temp.file("other.txt", "not copied");
  after_copy = [&] {
    rename_in_temp("f.txt", "f-read.txt");
    rename_in_temp("other.txt", "f.txt");
  };
  EXPECT_NO_THROW(control->FileMove());
  EXPECT_EQ(temp.read("f.txt"), "not copied");
  EXPECT_EQ(temp.read("r/f.txt"), "copied");

  temp.file("f.txt", "first part");
  during_copy = [&] {
    FILE* f = std::fopen(temp.at("f.txt").c_str(), "a");
    ASSERT_NE(f, nullptr);
    std::fputs(", and more", f);
    std::fclose(f);
  };
  EXPECT_NO_THROW(control->FileMove());
  EXPECT_EQ(temp.read("f.txt"), "first part, and more");
}

// Between a clear and its tick the emptied folder, or a folder above it, is renamed away and an
// empty folder takes its path: the tick leaves that folder, which no clear emptied.
TEST_F(KeptIdentityTest, TheTickRemovesOnlyTheFolderItsClearEmptied) {
  struct Case {
    const char* name;
    const char* renamed;  // renamed away to "moved"
  };
  for (const Case& c : {Case{"the folder", "a/b"}, Case{"a folder above it", "a"}}) {
    SCOPED_TRACE(c.name);
    temp.file("a/b/f.txt", "x");
    set_folder(temp.at("a/b"));
    control->DelFolder();
    rename_in_temp(c.renamed, "moved");
    temp.folder("a/b");  // empty, as the cleared one was

    Inspect::Timer1_Timer(*control);

    EXPECT_TRUE(temp.exists("a/b"));
    EXPECT_THAT(Inspect::emptied_folders(*control), IsEmpty());
    ASSERT_EQ(std::system(("rm -rf '" + temp.at("a") + "' '" + temp.at("moved") + "'").c_str()), 0);
  }
}

// The table's case: nobody owns the folder above the cleared one and, before the tick, swaps it
// for a link to a root-owned folder that holds an empty folder of the same name.
TEST_F(KeptIdentityTest, TheTickDoesNotFollowTheUsersSwapToRootsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  temp.folder("home");
  ASSERT_EQ(chown(temp.at("home").c_str(), 65534, 65534), 0);
  as_nobody("mkdir -p " + temp.at("home/x/b") + " && touch " + temp.at("home/x/b/f.txt"));
  temp.folder("mnt/b");
  set_folder(temp.at("home/x/b"));
  control->DelFolder();
  as_nobody("mv " + temp.at("home/x") + " " + temp.at("home/y") + " && ln -s " + temp.at("mnt") +
            " " + temp.at("home/x"));

  Inspect::Timer1_Timer(*control);

  EXPECT_TRUE(temp.exists("mnt/b"));
  EXPECT_TRUE(temp.exists("home/y/b"));
}

}  // namespace
}  // namespace ostrel::testing
