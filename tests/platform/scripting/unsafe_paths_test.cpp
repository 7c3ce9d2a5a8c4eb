// Paths through folders that another user owns, as root walks them: a link that user placed
// does not lead root's calls to an item of someone else, whether the system offers openat2 or
// not; links of root's own keep working; a file that user hard-linked in keeps its mode and
// flags. The second user is `nobody`, who makes its links and folders itself (setpriv).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ostrel/com/trace.h"
#include "ostrel/scripting/test_hooks.h"
#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

constexpr uid_t kNobody = 65534;

// Runs `command` as the unprivileged user, who can do only what any local user can.
void as_nobody(const std::string& command) {
  const std::string line =
      "setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '" + command + "'";
  ASSERT_EQ(std::system(line.c_str()), 0) << command;
}

uid_t owner_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class UnsafePathsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root, acting as the privileged caller";
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);  // nobody passes through the fixture
    // Root's data, which nobody cannot change, and a folder of nobody's own.
    make_folder(at("data"));
    make_folder(at("data/victim"));
    write_file(at("data/victim/secret.txt"), "root's");
    write_file(at("data/secret.txt"), "root's");
    make_folder(at("user"));
    ASSERT_EQ(chown(at("user").c_str(), kNobody, kNobody), 0);
    as_nobody("mkdir " + at("user/own") + " && echo mine > " + at("user/own/secret.txt"));
  }

  bool folder_exists(const std::string& path) {
    VARIANT_BOOL exists = VARIANT_TRUE;
    EXPECT_EQ(fso_->FolderExists(path_text(path).get(), &exists), S_OK);
    return exists != VARIANT_FALSE;
  }
  bool file_exists(const std::string& path) {
    VARIANT_BOOL exists = VARIANT_TRUE;
    EXPECT_EQ(fso_->FileExists(path_text(path).get(), &exists), S_OK);
    return exists != VARIANT_FALSE;
  }
};

// Each member through a link that nobody put in nobody's folder, leading to root's data: the
// existence tests answer False, every other call fails with "Permission denied", nothing of
// root's is read, changed or removed, and no copy lands in it. The same without openat2.
TEST_F(UnsafePathsTest, ALinkOfAnotherUserToRootsDataIsNotFollowed) {
  write_file(at("plant.txt"), "planted");
  for (const char* target : {"data", "../data"}) {
    for (const bool without_openat2 : {false, true}) {
      SCOPED_TRACE(std::string(target) + (without_openat2 ? ", without openat2" : ""));
      Hooks().without_openat2 = without_openat2 ? +[] { return true; } : nullptr;
      as_nobody("rm -f " + at("user/x") + " && ln -s " +
                (target[0] == '.' ? std::string(target) : at(target)) + " " + at("user/x"));
      const std::string through = at("user/x");

      EXPECT_FALSE(folder_exists(through + "/victim"));
      EXPECT_FALSE(file_exists(through + "/secret.txt"));
      com::ComPtr<fs::IFile> f;
      EXPECT_TRUE(fails_with(fso_->GetFile(path_text(through + "/secret.txt").get(), f.put()),
                             CTL_E_PERMISSIONDENIED, u"Permission denied"));
      com::ComPtr<fs::IFolder> d;
      EXPECT_TRUE(fails_with(fso_->GetFolder(path_text(through + "/victim").get(), d.put()),
                             CTL_E_PERMISSIONDENIED, u"Permission denied"));
      EXPECT_TRUE(
          fails_with(fso_->DeleteFile(path_text(through + "/secret.txt").get(), VARIANT_TRUE),
                     CTL_E_PERMISSIONDENIED, u"Permission denied"));
      EXPECT_TRUE(fails_with(fso_->DeleteFolder(path_text(through + "/victim").get(), VARIANT_TRUE),
                             CTL_E_PERMISSIONDENIED, u"Permission denied"));
      // Root's copy into a receiver below nobody's folder: nothing is planted in root's data.
      EXPECT_TRUE(fails_with(fso_->CopyFile(path_text(at("plant.txt")).get(),
                                            path_text(through + "/victim/").get(), VARIANT_TRUE),
                             CTL_E_PERMISSIONDENIED, u"Permission denied"));
      EXPECT_TRUE(fails_with(fso_->CopyFolder(path_text(at("user/own")).get(),
                                              path_text(through + "/").get(), VARIANT_TRUE),
                             CTL_E_PERMISSIONDENIED, u"Permission denied"));

      EXPECT_EQ(read_file(at("data/victim/secret.txt")), "root's");
      EXPECT_EQ(read_file(at("data/secret.txt")), "root's");
      EXPECT_FALSE(exists(at("data/victim/plant.txt")));
      EXPECT_FALSE(exists(at("data/own")));
    }
  }
}

// Links that only root could have placed, and nobody's links to nobody's own items, lead where
// they point; a real subfolder of another user's is entered, and its items acted on.
TEST_F(UnsafePathsTest, LinksOfRootAndLinksToTheUsersOwnItemsKeepWorking) {
  ASSERT_EQ(symlink(at("data").c_str(), at("root-link").c_str()), 0);
  as_nobody("ln -s " + at("user/own") + " " + at("user/mine") + " && ln -s own " +
            at("user/mine-relative"));
  ASSERT_EQ(symlink(at("user").c_str(), at("to-user").c_str()), 0);  // root's link, nobody's folder

  EXPECT_TRUE(file_exists(at("root-link/secret.txt")));
  EXPECT_TRUE(file_exists(at("user/mine/secret.txt")));
  EXPECT_TRUE(file_exists(at("user/mine-relative/secret.txt")));
  EXPECT_TRUE(file_exists(at("to-user/own/secret.txt")));
  EXPECT_EQ(fso_->DeleteFile(path_text(at("to-user/mine/secret.txt")).get(), VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("user/own/secret.txt")));
  EXPECT_EQ(fso_->DeleteFolder(path_text(at("root-link/victim")).get(), VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("data/victim")));
}

// The trace names the step it refused, and a loop of links ends with the service's error.
TEST_F(UnsafePathsTest, TheTraceNamesTheRefusedStepAndALoopEnds) {
  as_nobody("ln -s " + at("data") + " " + at("user/x") + " && ln -s loop " + at("user/loop"));
  auto& channels = com::trace::detail::active_channels;
  const uint32_t before = channels.load();
  channels.store(before | uint32_t(com::trace::Channel::kService));
  ::testing::internal::CaptureStderr();
  com::ComPtr<fs::IFile> f;
  const HRESULT refused = fso_->GetFile(path_text(at("user/x/secret.txt")).get(), f.put());
  const std::string trace = ::testing::internal::GetCapturedStderr();
  channels.store(before);
  EXPECT_EQ(refused, CTL_E_PERMISSIONDENIED);
  EXPECT_NE(trace.find("refused the step \"" + at("user/x") +
                       "\": a folder of user 65534 leads to an item of user 0"),
            std::string::npos)
      << trace;

  EXPECT_FALSE(file_exists(at("user/loop/f")));
  EXPECT_TRUE(fails_with(fso_->GetFile(path_text(at("user/loop/f")).get(), f.put()),
                         CTL_E_PATHFILEACCESSERROR, u"Path/File access error"));
}

// Files that nobody hard-linked into nobody's tree from root's data keep the mode and flags that
// root gave them: a privileged change of such a file is refused. A file with several links that
// belongs to the folder's owner changes as any other.
TEST_F(UnsafePathsTest, AFileHardLinkedInFromAnotherOwnerKeepsItsModeAndFlags) {
  write_file(at("data/ro.txt"), "read-only");
  ASSERT_EQ(chmod(at("data/ro.txt").c_str(), 0444), 0);
  write_file(at("data/rw.txt"), "writable");
  ASSERT_EQ(chmod(at("data/rw.txt").c_str(), 0644), 0);
  // Root may link any file; it stands here for a user where fs.protected_hardlinks is off.
  ASSERT_EQ(link(at("data/ro.txt").c_str(), at("user/own/ro.txt").c_str()), 0);
  ASSERT_EQ(link(at("data/rw.txt").c_str(), at("user/own/rw.txt").c_str()), 0);
  as_nobody("echo mine > " + at("user/own/mine.txt") + " && ln " + at("user/own/mine.txt") + " " +
            at("user/own/mine-too.txt"));

  struct Case {
    const char* name;
    LONG attributes;
  };
  for (const Case& c : {Case{"ro.txt", 0}, Case{"rw.txt", 1}, Case{"rw.txt", 2}}) {
    SCOPED_TRACE(std::string(c.name) + " to " + std::to_string(c.attributes));
    EXPECT_TRUE(
        fails_with(file(at(std::string("user/own/") + c.name))->put_Attributes(c.attributes),
                   CTL_E_PERMISSIONDENIED, u"Permission denied"));
  }
  EXPECT_EQ(mode_of(at("data/ro.txt")), 0444u);
  EXPECT_EQ(mode_of(at("data/rw.txt")), 0644u);
  EXPECT_EQ(stored(at("data/rw.txt")), "");

  EXPECT_EQ(file(at("user/own/mine.txt"))->put_Attributes(1), S_OK);
  EXPECT_EQ(mode_of(at("user/own/mine-too.txt")) & 0222, 0u);
  EXPECT_EQ(owner_of(at("user/own/mine.txt")), kNobody);
}

}  // namespace
}  // namespace ostrel::scripting::testing
