#include "walks/parallel_walk.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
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
// The fewest entries of one folder that are handed out on their own: about half a
// millisecond of status reads, against the few microseconds a hand-out costs.
constexpr size_t kMinShare = 256;

// Whether a listed entry is a subfolder, or may be one (a file system that does not say).
bool may_be_folder(unsigned char type) {
  return type == DT_DIR || type == DT_UNKNOWN;
}

// A piece of work: a folder to list and walk, or a share of the entries of a folder that
// another worker listed (a large one, split while others had nothing to do).
struct Task {
  com::UniqueFd fd;                        // the folder; for a share, a descriptor of its own
  std::shared_ptr<const EntryList> share;  // none: list the folder first
  size_t begin = 0;
  size_t end = 0;
  bool fresh = true;  // opened by the walk and not read yet
};

// Where newly started helpers wait until their starter lets them go. A thread that has
// never run looks idle to the scheduler, which may queue it behind its busy starter for a
// whole balancing period; one that has waited once is woken onto a core that is free. So each
// new helper parks here first, and the starter, once all have parked, lets them go together.
class HelperGate {
 public:
  void park() {
    std::unique_lock lock(mutex_);
    ++parked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void open_when_parked(unsigned count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return parked_ == count; });
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned parked_ = 0;
  bool open_ = false;
};

class Walk {
 public:
  Walk(unsigned workers, const char* name, ParallelWalkVisitor& visitor)
      : max_workers_(workers), name_(name), visitor_(visitor) {}

  // Walks with the calling thread, starting helpers only as work appears that none of the
  // running workers is free to take, up to the core count.
  int run(com::UniqueFd root, uint64_t* total) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({std::move(root), nullptr, 0, 0, false});
      publish_demand();
    }
    work();
    join_helpers();
    queue_.clear();
    if (thrown_) std::rethrow_exception(thrown_);
    if (total) *total = total_.load();
    return error_.load();
  }

 private:
  struct Level {
    EntryList own;
    std::shared_ptr<const EntryList> shared;  // set once part of it was handed out
    size_t next = 0;
    size_t end = 0;
    size_t folders_left = 0;  // entries from next on that are (or may be) subfolders
    const EntryList& entries() const { return shared ? *shared : own; }
    void count_folders() {
      folders_left = 0;
      for (size_t i = next; i < end; ++i) folders_left += may_be_folder(entries().type(i));
    }
  };

  // The levels of one worker's walk, kept from task to task so that their lists keep their
  // memory: once a worker has listed a few folders, listing more allocates next to nothing.
  class Levels {
   public:
    Level& push() {
      if (depth_ == levels_.size()) levels_.emplace_back();
      Level& level = levels_[depth_++];
      level.next = level.end = level.folders_left = 0;
      return level;
    }
    void pop() { levels_[--depth_].shared.reset(); }  // a shared list goes with its last share
    void pop_all() {
      while (depth_ > 0) pop();
    }
    Level& top() { return levels_[depth_ - 1]; }
    bool empty() const { return depth_ == 0; }

   private:
    std::vector<Level> levels_;
    size_t depth_ = 0;
  };

  // A worker's loop; what it throws (out of memory) stops the walk and is rethrown by run.
  void work() noexcept {
    uint64_t sum = 0;
    try {
      Levels levels;
      for (Task task = take(); task.fd; task = take()) walk(std::move(task), levels, sum);
    } catch (...) {
      keep_thrown(std::current_exception());
    }
    total_.fetch_add(sum);
  }

  // A helper's loop. The first helper of a start (the starter) starts, in one go, as many
  // more as the queued work then wants, so the walk widens at once and the worker that found
  // the work pays for one start only.
  void help(std::shared_ptr<HelperGate> gate, bool starter) noexcept {
    gate->park();
    gate.reset();
    if (starter) start_helpers_if_needed(false);
    work();
  }

  void keep_thrown(std::exception_ptr thrown) {
    {
      std::lock_guard lock(mutex_);
      if (!thrown_) thrown_ = std::move(thrown);
    }
    record(ECANCELED);
  }

  // The next piece of work, or none when the walk is over: every started worker waits and
  // nothing is queued, or the walk failed.
  Task take() {
    std::unique_lock lock(mutex_);
    ++idle_;
    publish_demand();
    ready_.wait(lock, [&] { return !queue_.empty() || idle_ == started_ || failed(); });
    if (queue_.empty() || failed()) {
      ready_.notify_all();
      return {};
    }
    --idle_;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    publish_demand();
    return task;
  }

  // Read without the lock on every entry and subfolder, so a busy walk takes no lock for
  // them. `free_`: workers waiting or not started yet, less the work queued for them (a large
  // folder is split only for those). `room_`: how far the queue is below one folder in
  // reserve for each other worker, so that one finishing takes its next folder at once
  // instead of waiting for a busy one to meet a subfolder. Called under mutex_.
  void publish_demand() {
    const long queued = long(queue_.size());
    const long free_workers = long(idle_) + long(max_workers_ - started_) - queued;
    const long reserve = long(std::min<size_t>(max_workers_ - 1, kMaxQueued));
    free_.store(failed() ? 0 : free_workers, std::memory_order_relaxed);
    room_.store(failed() ? 0 : std::max(reserve, long(idle_)) - queued, std::memory_order_relaxed);
  }

  bool wants_folder() const { return room_.load(std::memory_order_relaxed) > 0; }
  bool wants_share() const { return free_.load(std::memory_order_relaxed) > 0; }

  // Queues `task`: false (the task left with the caller) when the walk failed or the queue
  // has no room. A waiting worker is woken for it; with none, a helper is started for it.
  // `more` is how many more pieces of work the caller can see coming (the subfolders left in
  // its folder): the helper it starts starts as many others as those will want.
  bool hand_out(Task& task, size_t more) {
    unsigned start = 0;
    {
      std::lock_guard lock(mutex_);
      if (failed() || queue_.size() >= kMaxQueued) return false;
      if (idle_ > queue_.size()) ready_.notify_one();
      queue_.push_back(std::move(task));
      coming_ = more;
      start = count_helpers_wanted(1, 0);
      publish_demand();
    }
    if (start) start_counted_helpers(start, true);
    return true;
  }

  // How many helpers the queued work, and `coming` more, want beyond the workers waiting or
  // starting, at most `most` and as many as may still start; they are counted now, so the
  // walk cannot be found over before they run. Under mutex_.
  unsigned count_helpers_wanted(unsigned most, size_t coming) {
    const size_t work = queue_.size() + coming;
    if (started_ >= max_workers_ || work <= idle_ + starting_) return 0;
    const size_t unserved = work - idle_ - starting_;
    const unsigned count =
        static_cast<unsigned>(std::min<size_t>({unserved, max_workers_ - started_, most}));
    started_ += count;
    starting_ += count;
    return count;
  }

  void start_helpers_if_needed(bool starter) {
    unsigned count;
    {
      std::lock_guard lock(mutex_);
      if (failed()) return;
      count = count_helpers_wanted(kMaxWorkers, coming_);
      publish_demand();
    }
    if (count) start_counted_helpers(count, starter);
  }

  // Starts `count` counted helpers and lets them go once all have parked. Helpers that cannot
  // start are done without: the work queued for them is taken by workers that run, and no
  // more are tried.
  void start_counted_helpers(unsigned count, bool starter) {
    auto gate = std::make_shared<HelperGate>();
    unsigned started = 0;
    {
      std::lock_guard lock(helpers_mutex_);
      for (; started < count; ++started)
        if (!helpers_.start(1, [this, gate, starter] { help(gate, starter); })) break;
    }
    if (started) gate->open_when_parked(started);
    std::lock_guard lock(mutex_);
    starting_ -= count;
    if (started < count) {
      started_ -= count - started;
      max_workers_ = started_;
      ready_.notify_all();
    }
    publish_demand();
  }

  // Every helper ever started is joined: one that starts another puts it in the group
  // before it ends itself, so once the group is empty after joining, none is left.
  void join_helpers() {
    for (;;) {
      std::thread helper;
      {
        std::lock_guard lock(helpers_mutex_);
        helper = helpers_.release_last();
      }
      if (!helper.joinable()) return;
      helper.join();
    }
  }

  bool failed() const { return error_.load(std::memory_order_relaxed) != 0; }

  void record(int err) {
    int expected = 0;
    error_.compare_exchange_strong(expected, err);
    std::lock_guard lock(mutex_);
    publish_demand();
    ready_.notify_all();
  }

  // Hands the second half of what is left of the top folder's entries to another worker.
  void share_rest(int dir_fd, Level& level) {
    const size_t middle = level.next + (level.end - level.next) / 2;
    com::UniqueFd fd(fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    if (!fd) return;  // no descriptor to spare: this worker goes on alone
    if (!level.shared) level.shared = std::make_shared<const EntryList>(std::move(level.own));
    Task task{std::move(fd), level.shared, middle, level.end, false};
    // Each half may be split again while workers are free.
    if (hand_out(task, (level.end - middle) / kMinShare)) {
      level.end = middle;
      level.count_folders();
    }
  }

  int list(Level& level, int dir_fd, bool fresh) {
    const int err = fresh ? level.own.read_fresh(dir_fd) : level.own.read(dir_fd);
    level.end = level.own.size();
    level.count_folders();
    return err;
  }

  // Visits one entry of the folder on top of `dirs`; a subfolder is handed out while
  // another worker could take it, else descended into (a level pushed and listed).
  void visit(DirStack& dirs, Levels& levels, const char* name, unsigned char type, uint64_t& sum) {
    if (type == DT_UNKNOWN) type = entry_type(dirs.top(), name);
    if (type != DT_DIR) {
      if (int err = visitor_.entry(dirs.top(), name, sum)) record(err);
      return;
    }
    if (int err = visitor_.folder(dirs.top(), name)) return record(err);
    com::UniqueFd opened;
    if (wants_folder()) {
      Task task;
      task.fd.reset(open_folder_at(dirs.top(), name));
      if (task.fd && hand_out(task, levels.top().folders_left)) return;
      opened = std::move(task.fd);  // none when the open failed: the push below meets it
    }
    if (opened) {
      dirs.push_open(opened.release());
    } else if (int err = dirs.push(name)) {
      if (err == ELOOP || err == ENOTDIR) {  // no longer a folder: visited as it is now
        if (int e = visitor_.entry(dirs.top(), name, sum)) record(e);
      } else if (err != ENOENT) {
        record(err);
      }
      return;
    }
    if (int err = list(levels.push(), dirs.top(), true)) record(err);
  }

  void walk(Task task, Levels& levels, uint64_t& sum) {
    walk_levels(std::move(task), levels, sum);
    levels.pop_all();
  }

  void walk_levels(Task task, Levels& levels, uint64_t& sum) {
    DirStack dirs(task.fd.release(), kWorkerWindow);
    Level& first = levels.push();
    if (task.share) {
      first.shared = std::move(task.share);
      first.next = task.begin;
      first.end = task.end;
      first.count_folders();
    } else if (int err = list(first, dirs.top(), task.fresh)) {
      return record(err);
    }
    while (!levels.empty() && !failed()) {
      Level& level = levels.top();
      if (level.next == level.end) {
        levels.pop();
        if (levels.empty()) break;
        if (int err = dirs.pop()) return record(err);
        continue;
      }
      if (level.end - level.next >= 2 * kMinShare && wants_share()) share_rest(dirs.top(), level);
      size_t i = level.next++;
      const EntryList& entries = level.entries();
      level.folders_left -= may_be_folder(entries.type(i));
      const char* name = entries.name(i);
      between_entries(name_, dirs.top(), name);
      visit(dirs, levels, name, entries.type(i), sum);
    }
  }

  unsigned max_workers_;  // guarded by mutex_, as are idle_, started_ and queue_
  const char* name_;
  ParallelWalkVisitor& visitor_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  unsigned idle_ = 0;      // workers waiting in take
  unsigned started_ = 1;   // the calling thread and the helpers started or being started
  size_t coming_ = 0;      // the work the last caller of hand_out could see coming
  unsigned starting_ = 0;  // helpers counted in started_ whose start is not over yet
  std::atomic<long> free_{0};
  std::atomic<long> room_{0};
  std::atomic<int> error_{0};
  std::atomic<uint64_t> total_{0};
  std::exception_ptr thrown_;
  std::mutex helpers_mutex_;
  WorkerThreads helpers_;  // guarded by helpers_mutex_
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
  // No thread starts before there is work for it, so a small folder (the tree clear removes
  // thousands of emptied ones one by one) is walked by the calling thread alone.
  const unsigned workers = std::min(usable_cores(), kMaxWorkers);
  return Walk(workers, walk, visitor).run(std::move(root), total);
}

}  // namespace ostrel::scripting
