#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

std::string g_root;
void swap_victim_for_link(const char* walk, int, const char* name) {
  if (std::strcmp(walk, "copy") != 0 || std::strcmp(name, "victim") != 0) return;
  std::string victim = g_root + "/src/victim";
  if (rename(victim.c_str(), (g_root + "/victim.moved").c_str()) == 0)
    symlink((g_root + "/outside").c_str(), victim.c_str());
}

int deny_locked(int, const char* name) {
  return std::strcmp(name, "locked") == 0 ? EACCES : 0;
}

size_t entries_in(const std::string& path) {
  size_t n = 0;
  if (DIR* d = opendir(path.c_str())) {
    while (auto* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
    closedir(d);
  }
  return n;
}

class CopyTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    g_root = root_;
    make_folder(at("src"));
    write_file(at("src/f.txt"), "content");
    chmod(at("src/f.txt").c_str(), 0640);
    set_stored(at("src/f.txt"), "0x20");
    struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    utimensat(AT_FDCWD, at("src/f.txt").c_str(), times, 0);
    make_folder(at("dst"));
    make_folder(at("outside"));
    write_file(at("outside/secret"), "secret");
  }
  HRESULT copy_file(const std::string& from, const std::string& to, bool overwrite = true) {
    return fso_->CopyFile(path_text(from).get(), path_text(to).get(),
                          overwrite ? VARIANT_TRUE : VARIANT_FALSE);
  }
  HRESULT copy_folder(const std::string& from, const std::string& to, bool overwrite = true) {
    return fso_->CopyFolder(path_text(from).get(), path_text(to).get(),
                            overwrite ? VARIANT_TRUE : VARIANT_FALSE);
  }
};

TEST_F(CopyTest, CopyFileKeepsContentModeTimesAndStoredFlags) {
  ASSERT_EQ(copy_file(at("src/f.txt"), at("dst") + "\\"), S_OK);
  EXPECT_EQ(read_whole(at("dst/f.txt")), "content");
  struct stat st;
  ASSERT_EQ(stat(at("dst/f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(stored(at("dst/f.txt")), "0x20");
  EXPECT_EQ(entries_in(at("dst")), 1u);  // no temporary file left behind

  // Replacing an existing file, under an explicit name, through a link to the source.
  write_file(at("dst/other"), "old old old");
  ASSERT_EQ(symlink("f.txt", at("src/link").c_str()), 0);
  ASSERT_EQ(copy_file(at("src/link"), at("dst/other")), S_OK);
  EXPECT_EQ(read_whole(at("dst/other")), "content");
  EXPECT_EQ(entries_in(at("dst")), 2u);
}

TEST_F(CopyTest, CopyFileRefusals) {
  write_file(at("dst/f.txt"), "existing");
  ASSERT_EQ(link(at("src/f.txt").c_str(), at("src/hard").c_str()), 0);
  EXPECT_FAILS_WITH(copy_file(at("src/f.txt"), at("dst\\"), false), CTL_E_FILEALREADYEXISTS,
                    u"File already exists");
  EXPECT_FAILS_WITH(copy_file(at("src/f.txt"), at("nowhere\\")), CTL_E_PATHNOTFOUND,
                    u"Path not found");
  EXPECT_FAILS_WITH(copy_file(at("src/f.txt"), at("src/f.txt")), CTL_E_PERMISSIONDENIED,
                    u"Permission denied");
  EXPECT_FAILS_WITH(copy_file(at("src/f.txt"), at("src/hard")), CTL_E_PERMISSIONDENIED,
                    u"Permission denied");
  EXPECT_FAILS_WITH(copy_file(at("src/missing"), at("dst\\")), CTL_E_FILENOTFOUND,
                    u"File not found");
  EXPECT_EQ(read_whole(at("src/f.txt")), "content");
  chmod(at("dst/f.txt").c_str(), 0444);
  EXPECT_FAILS_WITH(copy_file(at("src/f.txt"), at("dst\\")), CTL_E_PERMISSIONDENIED,
                    u"Permission denied");
  EXPECT_EQ(read_whole(at("dst/f.txt")), "existing");
  ASSERT_EQ(mkfifo(at("src/fifo").c_str(), 0644), 0);
  EXPECT_FAILS_WITH(copy_file(at("src/fifo"), at("dst\\")), CTL_E_BADFILENAMEORNUMBER,
                    u"Bad file name or number");
}

TEST_F(CopyTest, AFullDiskLeavesNothingUnderTheDestinationName) {
  Hooks().copy_fault = [] { return ENOSPC; };
  EXPECT_FAILS_WITH(copy_file(at("src/f.txt"), at("dst\\")), CTL_E_DISKFULL, u"Disk full");
  EXPECT_EQ(entries_in(at("dst")), 0u);
  write_file(at("dst/f.txt"), "previous");
  EXPECT_FAILS_WITH(copy_file(at("src/f.txt"), at("dst\\")), CTL_E_DISKFULL, u"Disk full");
  EXPECT_EQ(read_whole(at("dst/f.txt")), "previous");
  EXPECT_EQ(entries_in(at("dst")), 1u);
  EXPECT_FAILS_WITH(copy_folder(at("src"), at("tree_copy")), CTL_E_DISKFULL, u"Disk full");
  EXPECT_EQ(entries_in(at("tree_copy")), 0u);
}

TEST_F(CopyTest, CopyFolderCopiesTheTreeAndMergesIntoAnExistingOne) {
  make_folder(at("src/sub"));
  write_file(at("src/sub/s"), "s");
  struct timespec folder_times[2] = {{1200000000, 0}, {1300000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("src/sub").c_str(), folder_times, 0), 0);
  chmod(at("src/sub").c_str(), 0750);
  write_file(at("src/odd\xFF"), "odd");
  ASSERT_EQ(symlink(at("outside").c_str(), at("src/out_link").c_str()), 0);
  make_folder(at("dst/src"));
  write_file(at("dst/src/f.txt"), "replaced soon");
  write_file(at("dst/src/extra"), "kept");
  ASSERT_EQ(copy_folder(at("src"), at("dst") + "\\"), S_OK);
  EXPECT_EQ(read_whole(at("dst/src/f.txt")), "content");
  EXPECT_EQ(read_whole(at("dst/src/extra")), "kept");
  EXPECT_EQ(read_whole(at("dst/src/sub/s")), "s");
  struct stat sub;
  ASSERT_EQ(stat(at("dst/src/sub").c_str(), &sub), 0);
  EXPECT_EQ(sub.st_mtim.tv_sec, 1300000000);  // set after its files were written
  EXPECT_EQ(sub.st_mode & 07777, 0750u);
  EXPECT_EQ(read_whole(at("dst/src/odd\xFF")), "odd");
  char target[4096] = {};
  ASSERT_GT(readlink(at("dst/src/out_link").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), at("outside"));  // a link, copied as a link
  EXPECT_EQ(stored(at("dst/src/f.txt")), "0x20");
  EXPECT_FAILS_WITH(copy_folder(at("src"), at("dst") + "\\", false), CTL_E_FILEALREADYEXISTS,
                    u"File already exists");
  // Without a trailing separator the destination is the new folder's own name.
  ASSERT_EQ(copy_folder(at("src"), at("copy")), S_OK);
  EXPECT_EQ(read_whole(at("copy/sub/s")), "s");
}

TEST_F(CopyTest, CopyFolderRefusesItselfAndItsOwnTree) {
  make_folder(at("src/sub"));
  ASSERT_EQ(symlink(at("src/sub").c_str(), at("alias").c_str()), 0);
  struct Case {
    std::string destination;
  } cases[] = {{at("src")}, {at("src") + "\\"}, {at("src/sub\\")}, {at("alias") + "/"}};
  for (auto& c : cases) {
    EXPECT_FAILS_WITH(copy_folder(at("src"), c.destination), CTL_E_PERMISSIONDENIED,
                      u"Permission denied");
  }
  EXPECT_EQ(entries_in(at("src/sub")), 0u);  // nothing was copied
  EXPECT_FAILS_WITH(copy_folder(at("src"), at("none/x\\")), CTL_E_PATHNOTFOUND, u"Path not found");
}

TEST_F(CopyTest, CopyFolderReportsAnUnreadableSubfolderAndCopiesTheRest) {
  make_folder(at("src/locked"));
  write_file(at("src/locked/x"));
  Hooks().open_folder_fault = deny_locked;
  EXPECT_FAILS_WITH(copy_folder(at("src"), at("dst\\")), CTL_E_PERMISSIONDENIED,
                    u"Permission denied");
  EXPECT_EQ(read_whole(at("dst/src/f.txt")), "content");
  EXPECT_FALSE(exists(at("dst/src/locked/x")));
}

TEST_F(CopyTest, CopyFolderReportsASpecialFileAndCopiesTheRest) {
  ASSERT_EQ(mkfifo(at("src/fifo").c_str(), 0644), 0);
  EXPECT_FAILS_WITH(copy_folder(at("src"), at("dst\\")), CTL_E_BADFILENAMEORNUMBER,
                    u"Bad file name or number");
  EXPECT_EQ(read_whole(at("dst/src/f.txt")), "content");
  EXPECT_FALSE(exists(at("dst/src/fifo")));
}

TEST_F(CopyTest, CopyFolderMeetingASwappedSubfolderCopiesTheLinkNotItsTarget) {
  make_folder(at("src/victim"));
  write_file(at("src/victim/v"));
  Hooks().between_entries = swap_victim_for_link;
  ASSERT_EQ(copy_folder(at("src"), at("dst\\")), S_OK);
  struct stat st;
  ASSERT_EQ(lstat(at("dst/src/victim").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(exists(at("dst/src/victim/secret")) && !S_ISLNK(st.st_mode));
}

}  // namespace
}  // namespace ostrel::scripting::testing
