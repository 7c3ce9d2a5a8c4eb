// Walks and copies in a process whose address space has room for only a few more thread
// stacks, as `prlimit --as` leaves it: the walk and the copy do without the workers that
// cannot start, and FolderBt, FolderCopy and the service's DeleteFolder finish with the whole
// answer instead of aborting.
//
// The limit is set in a child process, from the child's own size right before the member
// runs, with room for about two more stacks of 8 MiB. Threads held meanwhile take every stack
// that the C library keeps for reuse, so the member meets that room and no more. The sanitizer
// build reserves terabytes of shadow memory and cannot run under such a limit: it skips.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "control/core/service_calls.h"
#include "scene.h"

namespace ostrel::testing {
namespace {

constexpr rlim_t kRoom = rlim_t(20) << 20;  // two stacks of 8 MiB, and a little heap
// More than the C library keeps for reuse (40 MiB of stacks).
constexpr unsigned kCacheDrain = 8;

// Threads that wait until they go, each holding its stack.
class HeldThreads {
 public:
  // Starts up to `count`; as many as the system lets start.
  explicit HeldThreads(unsigned count) {
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] {
          std::unique_lock lock(mutex_);
          released_.wait(lock, [this] { return release_; });
        });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~HeldThreads() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  HeldThreads(const HeldThreads&) = delete;
  HeldThreads& operator=(const HeldThreads&) = delete;
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::vector<std::thread> threads_;
};

// The address space this process has mapped, in bytes.
rlim_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return rlim_t(std::stoull(line.substr(7))) << 10;
  return 0;
}

unsigned usable_cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 1;
}

struct LimitedRun {
  int status = -1;           // the child's exit status; 128 + signal when killed
  unsigned could_start = 0;  // threads that could start under the limit, of those asked
};

// Runs `member` in a child under the limit; it exits 0 when the member says its answer is
// right. `probe` threads are tried first under the limit (and let go again), to show that
// it bites.
LimitedRun run_limited(const std::function<bool()>& member, unsigned probe) {
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    bool right = false;
    unsigned could_start = 0;
    {
      HeldThreads drain(kCacheDrain);
      rlimit limit;
      getrlimit(RLIMIT_AS, &limit);
      limit.rlim_cur = std::min(limit.rlim_max, mapped_bytes() + kRoom);
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
      could_start = HeldThreads(probe).size();
      right = member();
    }
    if (write(report[1], &could_start, sizeof could_start) != sizeof could_start) _exit(4);
    _exit(right ? 0 : 1);
  }
  close(report[1]);
  LimitedRun run;
  if (child > 0) {
    if (read(report[0], &run.could_start, sizeof run.could_start) != sizeof run.could_start)
      run.could_start = 0;
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(report[0]);
  return run;
}

class ThreadStart : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(OSTREL_SANITIZE_BUILD)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
    // The copy starts one worker per core, up to 32; the size walk up to 16 in all.
    workers_ = std::min(usable_cores(), 8u);
    if (workers_ < 4) GTEST_SKIP() << "too few cores for workers to fail to start";
    for (int folder = 0; folder < 24; ++folder)
      for (int file = 0; file < 8; ++file)
        scene_.temp.file("data/tree/d" + std::to_string(folder) + "/f" + std::to_string(file),
                         std::string(size_t(folder + file + 1), 'x'));
    tree_ = scene_.temp.at("data/tree");
    scene_.put_FolderName(tree_);
  }

  // The member ran to its end, and the limit kept some of the probe's threads from starting.
  void expect_finished(const LimitedRun& run) {
    EXPECT_EQ(run.status, 0) << (run.status > 128 ? "killed by a signal" : "a wrong answer");
    EXPECT_LT(run.could_start, workers_) << "the limit let every worker start";
  }

  unsigned workers_ = 0;
  std::string tree_;
  Scene scene_;
};

TEST_F(ThreadStart, FolderSizeIsWholeWhenWorkersCannotStart) {
  LONG expected = 0;
  for (int folder = 0; folder < 24; ++folder)
    for (int file = 0; file < 8; ++file) expected += folder + file + 1;
  const LimitedRun run = run_limited(
      [&] {
        const com::Variant size = scene_.control->FolderBt();
        return size.type() == VT_I4 && size.raw().lVal == expected;
      },
      workers_);
  expect_finished(run);
}

TEST_F(ThreadStart, FolderCopyIsWholeWhenWorkersCannotStart) {
  scene_.put_FolderCopyReceiver(scene_.temp.folder("data/receiver"));
  const LimitedRun run = run_limited(
      [&] {
        scene_.control->FolderCopy();
        return true;
      },
      workers_);
  expect_finished(run);
  EXPECT_TRUE(fingerprint(scene_.temp.at("data/receiver/tree")) == fingerprint(tree_))
      << "the copy is not whole";
}

// The service's DeleteFolder removes files with the same walk as Size; the tree clear of
// DelFolder never reaches it with a folder that still holds something.
TEST_F(ThreadStart, DeleteFolderRemovesTheWholeTreeWhenWorkersCannotStart) {
  const com::ComPtr<fs::IFileSystem> service = scene_.service.make_service();
  const LimitedRun run = run_limited(
      [&] {
        const com::Bstr tree = com::Bstr::from_utf8(tree_);
        return !run_member([&] { control::calls::DeleteFolder(*service, tree, false); }).failed;
      },
      workers_);
  expect_finished(run);
  EXPECT_FALSE(scene_.temp.exists("data/tree"));
}

}  // namespace
}  // namespace ostrel::testing
