#include "walks/parallel_walk.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ostrel/com/unique_fd.h"

#include "walks/tree_walk.h"
#include "walks/worker_threads.h"

namespace ostrel::scripting {
namespace {

// Descriptors stay few even with many workers: the queue plus a small window per worker.
constexpr size_t kMaxQueued = 32;
constexpr unsigned kMaxWorkers = 16;
constexpr size_t kWorkerWindow = 6;

class Walk {
 public:
  Walk(unsigned workers, const char* name, ParallelWalkVisitor& visitor)
      : workers_(workers), name_(name), visitor_(visitor) {}

  // Walks with as many of the workers as can start; the calling thread is one of them.
  int run(com::UniqueFd root, uint64_t* total) {
    queue_.push_back(std::move(root));
    {
      WorkerThreads helpers;
      const unsigned started = helpers.start(workers_ - 1, [this] { work(); });
      settle_workers(1 + started);
      work();
    }  // every helper joined
    queue_.clear();
    if (thrown_) std::rethrow_exception(thrown_);
    if (total) *total = total_.load();
    return error_.load();
  }

 private:
  struct Level {
    EntryList entries;
    size_t next = 0;
  };

  // The helpers already started wait for the calling thread, which is not idle yet, so none
  // of them can find the walk over before the count is right.
  void settle_workers(unsigned running) {
    std::lock_guard lock(mutex_);
    workers_ = running;
    ready_.notify_all();
  }

  // A worker's loop; what it throws (out of memory) stops the walk and is rethrown by run.
  void work() noexcept {
    uint64_t sum = 0;
    try {
      for (com::UniqueFd fd = take(); fd; fd = take()) walk(std::move(fd), sum);
    } catch (...) {
      keep_thrown(std::current_exception());
    }
    total_.fetch_add(sum);
  }

  void keep_thrown(std::exception_ptr thrown) {
    {
      std::lock_guard lock(mutex_);
      if (!thrown_) thrown_ = std::move(thrown);
    }
    record(ECANCELED);
  }

  // The next folder to walk, or none when the walk is over.
  com::UniqueFd take() {
    std::unique_lock lock(mutex_);
    idle_.fetch_add(1, std::memory_order_relaxed);
    ready_.wait(lock, [&] { return !queue_.empty() || idle_.load() == workers_ || failed(); });
    if (queue_.empty() || failed()) {
      ready_.notify_all();
      return {};
    }
    idle_.fetch_sub(1, std::memory_order_relaxed);
    com::UniqueFd fd = std::move(queue_.front());
    queue_.pop_front();
    return fd;
  }

  // Hands a subfolder to a waiting worker; false when nobody waits or the queue is full.
  // Whether anybody waits is read without the lock: a worker that begins to wait just after
  // is offered the next subfolder, and a busy walk takes no lock per subfolder.
  bool offer(int parent_fd, const char* name) {
    if (idle_.load(std::memory_order_relaxed) == 0) return false;
    {
      std::lock_guard lock(mutex_);
      if (idle_ == 0 || queue_.size() >= kMaxQueued) return false;
    }
    com::UniqueFd fd(open_folder_at(parent_fd, name));
    if (!fd) return false;  // the caller descends itself and meets the failure there
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fd));
    ready_.notify_one();
    return true;
  }

  bool failed() const { return error_.load(std::memory_order_relaxed) != 0; }

  void record(int err) {
    int expected = 0;
    error_.compare_exchange_strong(expected, err);
    std::lock_guard lock(mutex_);
    ready_.notify_all();
  }

  // Visits one entry of the folder on top of `dirs`; true when a level was pushed.
  bool visit(DirStack& dirs, std::vector<Level>& levels, const char* name, unsigned char type,
             uint64_t& sum) {
    if (type == DT_UNKNOWN) type = entry_type(dirs.top(), name);
    if (type != DT_DIR) {
      if (int err = visitor_.entry(dirs.top(), name, sum)) record(err);
      return false;
    }
    if (int err = visitor_.folder(dirs.top(), name)) {
      record(err);
      return false;
    }
    if (offer(dirs.top(), name)) return false;
    if (int err = dirs.push(name)) {
      if (err == ELOOP || err == ENOTDIR) {  // no longer a folder: visited as it is now
        if (int e = visitor_.entry(dirs.top(), name, sum)) record(e);
      } else if (err != ENOENT) {
        record(err);
      }
      return false;
    }
    levels.emplace_back();
    if (int err = levels.back().entries.read(dirs.top())) record(err);
    return true;
  }

  void walk(com::UniqueFd root, uint64_t& sum) {
    DirStack dirs(root.release(), kWorkerWindow);
    std::vector<Level> levels(1);
    if (int err = levels.back().entries.read(dirs.top())) return record(err);
    while (!levels.empty() && !failed()) {
      Level& level = levels.back();
      if (level.next == level.entries.size()) {
        levels.pop_back();
        if (levels.empty()) break;
        if (int err = dirs.pop()) return record(err);
        continue;
      }
      size_t i = level.next++;
      const char* name = level.entries.name(i);
      between_entries(name_, dirs.top(), name);
      visit(dirs, levels, name, level.entries.type(i), sum);
    }
  }

  unsigned workers_;  // guarded by mutex_ (the workers that run)
  const char* name_;
  ParallelWalkVisitor& visitor_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<com::UniqueFd> queue_;
  std::atomic<unsigned> idle_{0};  // changed under mutex_
  std::atomic<int> error_{0};
  std::atomic<uint64_t> total_{0};
  std::exception_ptr thrown_;
};

}  // namespace

unsigned usable_cores() {
  cpu_set_t set;
  unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0
                       ? static_cast<unsigned>(CPU_COUNT(&set))
                       : std::thread::hardware_concurrency();
  return std::max(1u, cores);
}

int parallel_walk(int root_fd, const char* walk, ParallelWalkVisitor& visitor, uint64_t* total) {
  com::UniqueFd root(root_fd);
  // A folder without subfolders is walked by one worker whatever its size (workers share
  // only subfolders), so it starts no threads: the tree clear removes thousands of emptied
  // folders one by one. A folder's link count is two plus its subfolders where the file
  // system counts them (else 1, and the walk stays parallel).
  struct stat st;
  const bool no_subfolders = fstat(root.get(), &st) == 0 && st.st_nlink == 2;
  const unsigned workers = no_subfolders ? 1u : std::min(usable_cores(), kMaxWorkers);
  return Walk(workers, walk, visitor).run(std::move(root), total);
}

}  // namespace ostrel::scripting
