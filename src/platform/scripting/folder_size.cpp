// Folder.Size: a parallel walk over a queue of open subfolders.
//
// Each worker walks its subtree depth-first; while other workers wait for work, it hands
// them the subfolders it meets instead of descending itself. Handed-out folders are open
// descriptors, bounded by kMaxQueued; past that a worker simply descends, so the
// descriptors in use stay bounded by the queue plus each worker's window.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "errors.h"
#include "operations.h"
#include "tree_walk.h"

namespace ostrel::scripting {
namespace {

constexpr size_t kMaxQueued = 64;
constexpr unsigned kMaxWorkers = 16;

class SizeWalk {
 public:
  explicit SizeWalk(unsigned workers) : workers_(workers) {}

  uint64_t run(int root_fd) {
    queue_.push_back(root_fd);
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers_; ++i) threads.emplace_back([this] { work(); });
    work();
    for (auto& t : threads) t.join();
    for (int fd : queue_) close(fd);
    if (int err = error_.load()) fail_errno(err, ItemKind::kFolder);
    return total_.load();
  }

 private:
  void work() {
    uint64_t sum = 0;
    for (;;) {
      int fd = take();
      if (fd < 0) break;
      walk(fd, sum);
    }
    total_.fetch_add(sum);
  }

  // The next folder to walk, or -1 when the walk is over.
  int take() {
    std::unique_lock lock(mutex_);
    ++idle_;
    ready_.wait(lock, [&] { return !queue_.empty() || idle_ == workers_ || error_.load(); });
    if (queue_.empty() || error_.load()) {
      ready_.notify_all();
      return -1;
    }
    --idle_;
    int fd = queue_.front();
    queue_.pop_front();
    return fd;
  }

  // Offers a subfolder to a waiting worker; false when nobody waits or the queue is full.
  bool offer(int parent_fd, const char* name) {
    {
      std::lock_guard lock(mutex_);
      if (idle_ == 0 || queue_.size() >= kMaxQueued) return false;
    }
    int fd = open_folder_at(parent_fd, name);
    if (fd < 0) return false;  // the caller descends itself and meets the error there
    std::lock_guard lock(mutex_);
    queue_.push_back(fd);
    ready_.notify_one();
    return true;
  }

  void record(int err) {
    int expected = 0;
    error_.compare_exchange_strong(expected, err);
    ready_.notify_all();
  }

  void add_entry_size(int dir_fd, const char* name, uint64_t& sum) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISDIR(st.st_mode)) sum += static_cast<uint64_t>(st.st_size);
    } else if (errno != ENOENT) {
      record(errno);
    }
  }

  struct Level {
    EntryList entries;
    size_t next = 0;
  };

  void walk(int root_fd, uint64_t& sum) {
    DirStack dirs(root_fd);
    std::vector<Level> levels(1);
    if (int err = levels.back().entries.read(dirs.top())) return record(err);
    while (!levels.empty() && !error_.load(std::memory_order_relaxed)) {
      Level& level = levels.back();
      if (level.next == level.entries.size()) {
        levels.pop_back();
        if (levels.empty()) break;
        if (int err = dirs.pop()) return record(err);
        continue;
      }
      size_t i = level.next++;
      const char* name = level.entries.name(i);
      between_entries("size", dirs.top(), name);
      unsigned char type = level.entries.type(i);
      if (type == DT_UNKNOWN) type = entry_type(dirs.top(), name);
      if (type != DT_DIR) {
        add_entry_size(dirs.top(), name, sum);
        continue;
      }
      if (offer(dirs.top(), name)) continue;
      if (int err = dirs.push(name)) {
        if (err == ELOOP || err == ENOTDIR) {
          add_entry_size(dirs.top(), name, sum);  // no longer a folder: counted as it is now
          continue;
        }
        if (err == ENOENT) continue;
        return record(err);
      }
      levels.emplace_back();
      if (int err = levels.back().entries.read(dirs.top())) return record(err);
    }
  }

  const unsigned workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<int> queue_;
  unsigned idle_ = 0;
  std::atomic<int> error_{0};
  std::atomic<uint64_t> total_{0};
};

}  // namespace

uint64_t folder_size(const Location& folder) {
  int fd = open_folder_at(folder.dir_fd(), folder.at_name());
  if (fd < 0) fail_errno(errno == ELOOP ? ENOTDIR : errno, ItemKind::kFolder);
  // The cores this process may run on, which taskset and cgroups narrow.
  cpu_set_t set;
  unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0
                       ? static_cast<unsigned>(CPU_COUNT(&set))
                       : std::thread::hardware_concurrency();
  cores = std::max(1u, cores);
  return SizeWalk(std::min(cores, kMaxWorkers)).run(fd);
}

}  // namespace ostrel::scripting
