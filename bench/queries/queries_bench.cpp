// Query members end to end through the real service, each against the bare system calls or
// the command that answers the same question:
//   FileAttributesNumber vs statx() + getxattr("user.DOSATTRIB") of the same file;
//   ShowSizeFolder on the 100,000-file tree vs `du -sb`, and on one folder of 50,000 files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_tree.h"
#include "scratch.h"
#include "support/bench_control.h"
#include "support/registered_service.h"

extern char** environ;

namespace ostrel::bench {
namespace {

// Shared by the benchmarks below. main fills dir, file and control before any of them runs; tree
// stays empty until tree() is first asked for it.
struct World {
  std::string dir;
  std::string file;
  std::string tree;
  com::ComPtr<BenchControl> control;
};

World& world() {
  static World w;
  return w;
}

// Settles the path once and keeps it in World, since the library may enter a benchmark function
// several times while it looks for an iteration count. Callers ask for it before their timed loop,
// so making the files is not measured.
const std::string& tree() {
  World& w = world();
  if (w.tree.empty()) {
    if (const char* given = std::getenv("OSTREL_BENCH_TREE")) {
      w.tree = given;
    } else {
      w.tree = w.dir + "/tree";
      MakeTree(w.tree);
    }
  }
  return w.tree;
}

void BM_FileAttributesNumber(benchmark::State& state) {
  World& w = world();
  w.control->set_file(w.file);
  for (auto _ : state) {
    com::Variant attributes = w.control->FileAttributesNumber();
    benchmark::DoNotOptimize(attributes.raw().lVal);
  }
}
BENCHMARK(BM_FileAttributesNumber);

void BM_StatxGetxattr(benchmark::State& state) {
  const std::string& file = world().file;
  char flags[64];
  for (auto _ : state) {
    struct statx st {};
    benchmark::DoNotOptimize(
        statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st));
    benchmark::DoNotOptimize(lgetxattr(file.c_str(), "user.DOSATTRIB", flags, sizeof flags));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StatxGetxattr);

void BM_ShowSizeFolder(benchmark::State& state) {
  World& w = world();
  w.control->set_folder(tree());
  for (auto _ : state) {
    com::Variant text = w.control->ShowSizeFolder();
    benchmark::DoNotOptimize(text.raw().bstrVal);
  }
}
// Real time, because the walk splits its work between workers and the CPU time of the calling
// thread would not show how long the caller waits.
BENCHMARK(BM_ShowSizeFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

// One folder of 50,000 files (made once, in the benchmark's own folder).
void BM_ShowSizeFlatFolder(benchmark::State& state) {
  World& w = world();
  const std::string flat = w.dir + "/flat";
  // The library may enter this function more than once in a run, and MakeFlatFolder ends the
  // program when its folder already exists.
  if (!std::filesystem::exists(flat)) MakeFlatFolder(flat, 50000);
  w.control->set_folder(flat);
  for (auto _ : state) {
    com::Variant text = w.control->ShowSizeFolder();
    benchmark::DoNotOptimize(text.raw().bstrVal);
  }
}
BENCHMARK(BM_ShowSizeFlatFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuSb(benchmark::State& state) {
  const std::string& root = tree();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char du[] = "du", sb[] = "-sb";
  std::string path = root;
  char* argv[] = {du, sb, path.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "du", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot run du");
      break;
    }
    int status = 0;
    // Waiting inside the loop puts the whole command in the measurement, process start included,
    // and reaps each child before the next one starts.
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}
// The work happens in a child process, so this process's own CPU time would show almost none of
// it.
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  using namespace ostrel::bench;
  World& w = world();
  const ostrel::testing::ScratchFolder scratch("ostrel-queries-bench-");  // removed at the end
  w.dir = scratch.path();
  // Has to come before BenchControl::create(): it names the registry file the service is found
  // through and enters the apartment.
  RegisterRealService(w.dir + "/registry.reg");
  w.file = w.dir + "/a.txt";
  if (FILE* f = std::fopen(w.file.c_str(), "w")) {
    std::fputs("content", f);
    std::fclose(f);
  }
  // Length 4 stores the text without its terminating zero.
  lsetxattr(w.file.c_str(), "user.DOSATTRIB", "0x21", 4, 0);
  w.control = BenchControl::create();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // world() is a static and outlives main, so the control is let go here, while the scratch folder
  // with the registry file still exists.
  w.control = nullptr;
  return 0;
}
