// The parallel walk on its own: every entry visited once whoever walks it (a large folder is
// split between workers, its subfolders handed out), the first failure returned from any
// worker, and no descriptor left open after it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "service_fixture.h"
#include "walks/parallel_walk.h"

namespace ostrel::scripting::testing {
namespace {

// Records every entry it is handed, by folder inode and name, with the size it read.
class RecordingVisitor final : public ParallelWalkVisitor {
 public:
  int entry(int dir_fd, const char* name, uint64_t& sum) override {
    struct stat folder;
    struct stat st;
    if (fstat(dir_fd, &folder) != 0 || fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno;
    sum += static_cast<uint64_t>(st.st_size);
    std::lock_guard lock(mutex_);
    ++seen_[std::to_string(folder.st_ino) + "/" + name];
    return fail_at_ == name ? EIO : 0;
  }
  void fail_at(std::string name) { fail_at_ = std::move(name); }
  const std::map<std::string, int>& seen() const { return seen_; }

 private:
  std::mutex mutex_;
  std::map<std::string, int> seen_;
  std::string fail_at_;
};

size_t open_descriptors() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

class ParallelWalkTest : public ServiceTest {
 protected:
  // `files` files in `folder`, file i holding i % 7 bytes; their sizes added to `expected_`.
  void fill(const std::string& folder, int files) {
    make_folder(folder);
    for (int i = 0; i < files; ++i) {
      write_file(folder + "/f" + std::to_string(i), std::string(i % 7, 'x'));
      expected_size_ += i % 7;
      ++expected_entries_;
    }
  }

  int walk(RecordingVisitor& visitor, uint64_t* total) {
    int fd = open(at("tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return parallel_walk(fd, "size", visitor, total);
  }

  uint64_t expected_size_ = 0;
  size_t expected_entries_ = 0;
};

// Large folders (split while other workers could take a share), one of them holding
// subfolders among its files, so shares of it descend beneath a descriptor of their own.
TEST_F(ParallelWalkTest, LargeFoldersAreWalkedWholeAndOnce) {
  fill(at("tree"), 3000);
  fill(at("tree/big"), 2500);
  for (int i = 0; i < 40; ++i) fill(at("tree/big/sub" + std::to_string(i)), 30);
  fill(at("tree/big/sub7/deeper"), 600);
  const size_t before = open_descriptors();

  RecordingVisitor visitor;
  uint64_t total = 0;
  ASSERT_EQ(walk(visitor, &total), 0);
  EXPECT_EQ(total, expected_size_);
  EXPECT_EQ(visitor.seen().size(), expected_entries_);
  for (const auto& [entry, times] : visitor.seen()) EXPECT_EQ(times, 1) << entry;
  EXPECT_EQ(open_descriptors(), before);
}

// A failure in the part of a large folder that another worker may walk, or in a folder
// handed out, stops the walk with that failure; nothing is left open.
TEST_F(ParallelWalkTest, AFailureAnywhereIsTheWalksAnswer) {
  fill(at("tree"), 2000);
  for (int i = 0; i < 20; ++i) fill(at("tree/sub" + std::to_string(i)), 20);
  const size_t before = open_descriptors();
  for (const char* name : {"f1999", "f1000", "f5"}) {
    RecordingVisitor visitor;
    visitor.fail_at(name);
    uint64_t total = 0;
    EXPECT_EQ(walk(visitor, &total), EIO) << name;
    EXPECT_EQ(open_descriptors(), before) << name;
  }
}

}  // namespace
}  // namespace ostrel::scripting::testing
