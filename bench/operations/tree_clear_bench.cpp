// In-process costs of the operations: the pump with nothing due, DelFolder with its tick, and
// FolderCopy, on a tree of hard links to a master tree made once (so a run pays for
// metadata, not for data).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "ostrel/forms/event_loop.h"
#include "support/bench_control.h"
#include "support/in_process_service.h"
#include "support/scratch_folder.h"

namespace {

using ostrel::bench::numbered;
using ostrel::bench::scratch_folder;

namespace fsys = std::filesystem;
using ostrel::com::Bstr;

// `folders` folders of `per_folder` small files each, below one root.
fsys::path master_tree(int folders, int per_folder) {
  // Both counts are part of the path, so the 20 by 50 and 200 by 50 shapes each get a master of
  // their own, and both benchmarks can share it.
  const fsys::path master = scratch_folder() / numbered('m', folders) / numbered('x', per_folder);
  if (fsys::exists(master)) return master;
  for (int d = 0; d < folders; ++d) {
    const fsys::path folder = master / numbered('d', d);
    fsys::create_directories(folder);
    for (int f = 0; f < per_folder; ++f) std::ofstream(folder / numbered('f', f)) << "ostrel\n";
  }
  return master;
}

// Rebuilds the folders of `from` under `to` and links the files instead of copying them. The
// parent of `to` must exist, and both trees must lie on one file system, since a hard link cannot
// cross to another.
void link_copy(const fsys::path& from, const fsys::path& to) {
  fsys::create_directory(to);
  // The iterator yields a folder before its contents, so the target folder is there by the time
  // its files are linked.
  for (const auto& entry : fsys::recursive_directory_iterator(from)) {
    const fsys::path target = to / fsys::relative(entry.path(), from);
    if (entry.is_directory())
      fsys::create_directory(target);
    else
      fsys::create_hard_link(entry.path(), target);
  }
}

ostrel::bench::InProcessService& service() {
  // Registered on the first call and kept until the program exits. The benchmarks that use the
  // control call this before they create it.
  static ostrel::bench::InProcessService s;
  return s;
}

void BM_PumpNothingDue(benchmark::State& state) {
  // Called once outside the timed loop, so that setting up the thread's loop is not counted as
  // pumping.
  ostrel::forms::EventLoop::current();
  for (auto _ : state) ostrel::forms::DoEvents();
}
BENCHMARK(BM_PumpNothingDue);

// DelFolder and its tick; Timer1's Interval shortened to 1 ms so that no run waits idle.
void BM_DelFolderWithTick(benchmark::State& state) {
  service();
  const int folders = static_cast<int>(state.range(0));
  const int per_folder = static_cast<int>(state.range(1));
  const fsys::path master = master_tree(folders, per_folder);
  const fsys::path tree = scratch_folder() / "tree";
  auto control = ostrel::bench::BenchControl::create();
  control->set_timer_interval(std::chrono::milliseconds(1));
  control->put_FolderName(Bstr::from_utf8(tree.string()).get());
  for (auto _ : state) {
    // DelFolder uses up the tree, so each iteration needs a fresh one, made with the clock
    // stopped. Removing the links leaves the master's files intact for the next round.
    state.PauseTiming();
    fsys::remove_all(tree);
    link_copy(master, tree);
    state.ResumeTiming();
    control->DelFolder();
    // The removal happens on the timer's tick, so the loop has to run inside the timed part;
    // DelFolder alone would not show the cost.
    ostrel::forms::EventLoop::current().run_until_idle(std::chrono::seconds(30));
  }
  // Looks at the tree of the last iteration only, because remove_all clears whatever an earlier
  // one left.
  if (fsys::exists(tree)) state.SkipWithError("the tree is still there");
  // Counts files and not folders: 20 by 50 gives 1,000 items an iteration.
  state.SetItemsProcessed(state.iterations() * folders * per_folder);
}
BENCHMARK(BM_DelFolderWithTick)->Args({20, 50})->Args({200, 50})->Unit(benchmark::kMillisecond);

void BM_FolderCopy(benchmark::State& state) {
  service();
  const int folders = static_cast<int>(state.range(0));
  const int per_folder = static_cast<int>(state.range(1));
  const fsys::path master = master_tree(folders, per_folder);
  const fsys::path receiver = scratch_folder() / "receiver";
  auto control = ostrel::bench::BenchControl::create();
  control->put_FolderName(Bstr::from_utf8(master.string()).get());
  control->put_FolderCopyReceiver(Bstr::from_utf8(receiver.string()).get());
  for (auto _ : state) {
    state.PauseTiming();
    // An emptied receiver makes each iteration create the whole copy, instead of meeting the files
    // of the previous one.
    fsys::remove_all(receiver);
    fsys::create_directory(receiver);
    state.ResumeTiming();
    control->FolderCopy();
  }
  // The copy lands under the master's last path component, so that is the name to look for in the
  // receiver.
  if (!fsys::exists(receiver / master.filename())) state.SkipWithError("nothing was copied");
  state.SetItemsProcessed(state.iterations() * folders * per_folder);
}
BENCHMARK(BM_FolderCopy)->Args({20, 50})->Args({200, 50})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
