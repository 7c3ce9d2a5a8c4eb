// Copies onto destinations that change how a file is written: a file system that shares
// extents (the copy is a clone), and a process that cannot name an unnamed file (the copy
// goes through temporary names). Each keeps every file whole under its name.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

// Whether every extent of the file at `path` is shared with another file.
bool extents_shared(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(struct fiemap) char buffer[sizeof(struct fiemap) + 16 * sizeof(struct fiemap_extent)]{};
  auto* map = reinterpret_cast<struct fiemap*>(buffer);
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 16;
  bool shared = ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents > 0;
  for (unsigned i = 0; shared && i < map->fm_mapped_extents; ++i)
    shared = map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED;
  close(fd);
  return shared;
}

class CopyDestinationTest : public ServiceTest {
 protected:
  void TearDown() override {
    if (mounted_) umount2(at("xfs").c_str(), MNT_DETACH);
    ServiceTest::TearDown();
  }

  // An XFS image in the test's folder, mounted at "xfs"; false where the machine cannot.
  bool mount_xfs() {
    const std::string image = at("xfs.img");
    make_folder(at("xfs"));
    const std::string make = "truncate -s 300M '" + image + "' && mkfs.xfs -q '" + image +
                             "' 2>/dev/null && mount -o loop '" + image + "' '" + at("xfs") +
                             "' 2>/dev/null";
    mounted_ = std::system(make.c_str()) == 0;
    return mounted_;
  }

  HRESULT copy_file(const std::string& from, const std::string& to) {
    return fso_->CopyFile(path_text(from).get(), path_text(to).get(), VARIANT_TRUE);
  }
  HRESULT copy_folder(const std::string& from, const std::string& to) {
    return fso_->CopyFolder(path_text(from).get(), path_text(to).get(), VARIANT_TRUE);
  }

  bool mounted_ = false;
};

TEST_F(CopyDestinationTest, OnAFileSystemThatSharesExtentsTheCopiesAreClones) {
  if (!mount_xfs()) GTEST_SKIP() << "no loop-mounted XFS here (mkfs.xfs, loop devices, root)";
  make_folder(at("xfs/src"));
  const std::string content(1 << 20, 'c');
  write_file(at("xfs/src/big"), content);
  make_folder(at("xfs/to"));
  ASSERT_EQ(copy_file(at("xfs/src/big"), at("xfs/to\\")), S_OK);
  ASSERT_EQ(copy_folder(at("xfs/src"), at("xfs/tree")), S_OK);
  for (const char* copy : {"xfs/to/big", "xfs/tree/big"}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(read_file(at(copy)), content);
    EXPECT_TRUE(extents_shared(at(copy)));
  }
  // Replacing a file clones as well, and leaves no temporary beside it.
  write_file(at("xfs/to/big"), "old");
  ASSERT_EQ(copy_file(at("xfs/src/big"), at("xfs/to\\")), S_OK);
  EXPECT_TRUE(extents_shared(at("xfs/to/big")));
  EXPECT_EQ(read_file(at("xfs/to/big")), content);
}

// Without /proc an unnamed file could be linked only with a capability that is not asked
// for, so the copy writes under temporary names, and a new name is still taken only whole.
TEST_F(CopyDestinationTest, WithoutUnnamedFilesTheCopiesGoThroughTemporaryNames) {
  make_folder(at("src"));
  make_folder(at("src/sub"));
  write_file(at("src/f"), "file");
  write_file(at("src/sub/s"), "sub");
  make_folder(at("dst"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A mount namespace of the child's own, whose /proc is an empty tmpfs.
    const bool hidden = unshare(CLONE_NEWNS) == 0 &&
                        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") == 0;
    if (!hidden) _exit(2);
    const bool copied =
        copy_file(at("src/f"), at("dst\\")) == S_OK && copy_folder(at("src"), at("dst\\")) == S_OK;
    _exit(copied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace of its own for the child";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(at("dst/f")), "file");
  EXPECT_EQ(read_file(at("dst/src/f")), "file");
  EXPECT_EQ(read_file(at("dst/src/sub/s")), "sub");
  const std::string listing = "ls -A '" + at("dst") + "' '" + at("dst/src") + "' '" +
                              at("dst/src/sub") + "' | grep -q ostrel-copy";
  EXPECT_NE(std::system(listing.c_str()), 0) << "a temporary name is left";
}

}  // namespace
}  // namespace ostrel::scripting::testing
