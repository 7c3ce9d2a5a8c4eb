// The worker threads of one walk or copy: started as far as the system allows, and all
// joined before the group goes, on every path out.
//
// A thread that cannot start (no address space left for its stack, the process's thread
// limit reached) is not a failure of the work: the work goes on with the threads that did
// start, or on the calling thread alone.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel::scripting {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() { join(); }

  // Starts up to `count` threads, each running `work` (which must not throw); stops at the
  // first that cannot start. Returns how many run.
  template <class Work>
  unsigned start(unsigned count, const Work& work) {
    try {
      threads_.reserve(threads_.size() + count);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    unsigned started = 0;
    for (; started < count; ++started) {
      try {
        threads_.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    return started;
  }

  // Takes the last started thread out of the group, for a caller that joins it outside the
  // lock that guards the group (an empty thread when none is left).
  std::thread release_last() {
    if (threads_.empty()) return {};
    std::thread last = std::move(threads_.back());
    threads_.pop_back();
    return last;
  }

  void join() {
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace ostrel::scripting
