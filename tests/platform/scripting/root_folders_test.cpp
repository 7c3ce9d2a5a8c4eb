// "/" and the roots of the mapped drives: the folder object knows them by device and inode,
// whatever name reached them, and DeleteFolder refuses them before it changes anything, and
// stops at one that it meets inside a tree.
//
// Only a drive mapped to a fresh temporary folder is ever offered for deletion here; "/" is
// offered only inside a child process confined to such a folder by chroot, with every folder
// open of a walk failed as well, so nothing outside the temporary folder can be touched even
// if the refusal were broken.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "ostrel/scripting/test_hooks.h"
#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

constexpr const char* kDrives = "OSTREL_DRIVES";

class RootFolderTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The drive's folder, with a file and a subfolder that must outlive every refusal.
    for (const char* folder : {"drive", "drive/sub", "jail", "jail/sub"}) make_folder(at(folder));
    for (const char* file :
         {"drive/keep.txt", "drive/sub/inner.txt", "jail/keep.txt", "jail/sub/inner.txt"})
      write_file(at(file), "kept");
    set_env(kDrives, "C:=/;T:=" + at("drive"));
  }

  std::optional<bool> is_root(const std::string& path) {
    com::ComPtr<fs::IFolder> got;
    if (fso_->GetFolder(path_text(path).get(), got.put()) != S_OK) return std::nullopt;
    VARIANT_BOOL root = 7;
    if (got->get_IsRootFolder(&root) != S_OK) return std::nullopt;
    EXPECT_TRUE(root == VARIANT_TRUE || root == VARIANT_FALSE) << path;
    return root == VARIANT_TRUE;
  }

  void expect_whole(const std::string& folder) {
    EXPECT_EQ(read_file(at(folder + "/keep.txt")), "kept") << folder;
    EXPECT_EQ(read_file(at(folder + "/sub/inner.txt")), "kept") << folder;
  }

 private:
};

TEST_F(RootFolderTest, IsRootFolderKnowsSlashAndTheDriveRootsByAnyName) {
  ASSERT_EQ(symlink(root_.c_str(), at("via-link").c_str()), 0);
  // The working folder lies outside the drive, so "T:." and "T:.." name its root.
  for (const std::string& root :
       {std::string("/"), std::string("//"), std::string("/.."), std::string("C:\\"),
        std::string("c:\\.."), std::string("T:\\"), std::string("T:."), std::string("T:.."),
        std::string("T:"), at("drive"), at("drive/sub/.."), at("via-link/drive")})
    EXPECT_EQ(is_root(root), true) << root;
  for (const std::string& other : {at("drive/sub"), std::string("T:sub"), root_, at("jail")})
    EXPECT_EQ(is_root(other), false) << other;
}

TEST_F(RootFolderTest, DeleteFolderRefusesADrivesRootAndTouchesNothing) {
  for (const std::string& name : {std::string("T:\\"), std::string("T:."), std::string("T:.."),
                                  at("drive"), at("drive/sub/..")}) {
    for (VARIANT_BOOL force : {VARIANT_FALSE, VARIANT_TRUE})
      EXPECT_TRUE(fails_with(fso_->DeleteFolder(path_text(name).get(), force),
                             CTL_E_PERMISSIONDENIED, u"Permission denied"));
    expect_whole("drive");
  }
  // What lies inside the drive goes as ever.
  EXPECT_EQ(fso_->DeleteFolder(path_text("T:\\sub").get(), VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("drive/sub")));
  EXPECT_TRUE(exists(at("drive/keep.txt")));
}

// A drive whose folder lies inside a tree: deleting the tree stops at the drive's root and
// leaves all of it, whichever walk meets it first.
TEST_F(RootFolderTest, DeleteFolderStopsAtADrivesRootInsideTheTree) {
  for (const char* folder : {"tree", "tree/mid", "tree/mid/deeper"}) make_folder(at(folder));
  ASSERT_EQ(rename(at("drive").c_str(), at("tree/mid/drive").c_str()), 0);
  set_env(kDrives, "T:=" + at("tree/mid/drive"));
  for (VARIANT_BOOL force : {VARIANT_FALSE, VARIANT_TRUE}) {
    write_file(at("tree/mid/deeper/other.txt"), "x");
    EXPECT_TRUE(fails_with(fso_->DeleteFolder(path_text(at("tree")).get(), force),
                           CTL_E_PERMISSIONDENIED, u"Permission denied"));
    expect_whole("tree/mid/drive");
  }
  EXPECT_EQ(is_root(at("tree/mid/drive")), true);
}

// Every folder open of a walk fails, with a code that a refusal never gives.
int fail_every_folder_open(int, const char*) {
  return EIO;
}

// In the child: nothing but "/" and its other names, each refused, answered as a root.
int refusals_of_slash() {
  com::ComPtr<fs::IFileSystem> fso;
  if (CreateFileSystem(fs::IFileSystem::iid, fso.put_void()) != S_OK) return 1;
  int wrong = 0;
  for (const char16_t* name : {u"/", u"//", u"/..", u"C:\\", u"C:\\..", u"C:", u"C:.", u"C:.."}) {
    for (VARIANT_BOOL force : {VARIANT_FALSE, VARIANT_TRUE}) {
      const ::testing::AssertionResult refused =
          fails_with(fso->DeleteFolder(com::Bstr(name).get(), force), CTL_E_PERMISSIONDENIED,
                     u"Permission denied");
      if (!refused) {
        std::fprintf(stderr, "DeleteFolder(%s): %s\n", bytes_of(com::Bstr(name).get()).c_str(),
                     refused.message());
        ++wrong;
      }
    }
    com::ComPtr<fs::IFolder> folder;
    VARIANT_BOOL root = VARIANT_FALSE;
    if (fso->GetFolder(com::Bstr(name).get(), folder.put()) != S_OK ||
        folder->get_IsRootFolder(&root) != S_OK || root != VARIANT_TRUE) {
      std::fprintf(stderr, "%s is not answered as a root\n",
                   bytes_of(com::Bstr(name).get()).c_str());
      ++wrong;
    }
  }
  return wrong == 0 ? 0 : 2;
}

TEST_F(RootFolderTest, DeleteFolderRefusesSlashByAnyName) {
  const std::string jail = at("jail");
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // "/" is the temporary folder from here on; nothing else is reachable.
    if (chroot(jail.c_str()) != 0 || chdir("/") != 0) _exit(77);
    Hooks().open_folder_fault = fail_every_folder_open;
    setenv(kDrives, "C:=/", 1);
    _exit(refusals_of_slash());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "chroot is not permitted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's messages above";
  expect_whole("jail");
}

}  // namespace
}  // namespace ostrel::scripting::testing
