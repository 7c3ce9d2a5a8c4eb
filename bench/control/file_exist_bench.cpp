// FileExist on an existing file, end to end: the renewal (ProgID through the registry,
// creation through the service library's class factory), FileExists and GetFile through the
// real service; the renewal alone; and a bare stat() of the same file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ostrel/fs/file_system.h"
#include "scratch.h"
#include "support/bench_control.h"
#include "support/registered_service.h"

namespace {

using namespace ostrel;

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "file_exist_bench: %s\n", what.c_str());
  std::exit(2);
}

// A fixture folder with one file, drive C: mapped to it, and the real service registered
// into a registry file of its own.
struct Fixture {
  ostrel::testing::ScratchFolder scratch{"ostrel-bench-"};
  std::string folder = scratch.path();
  std::string file = folder + "/a.txt";
  ostrel::testing::ScopedEnv drives{"OSTREL_DRIVES", "C:=" + folder};

  Fixture() {
    std::ofstream(file) << "some content\n";
    bench::RegisterRealService(folder + "/registry.reg");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FileExist(benchmark::State& state) {
  fixture();
  auto control = bench::BenchControl::create();
  control->put_FileName(com::Bstr(u"C:\\a.txt").get());
  for (auto _ : state) {
    com::Variant answer = control->FileExist();
    if (answer.raw().boolVal != VARIANT_TRUE) give_up("the file is not found");
  }
}
BENCHMARK(BM_FileExist);

// The renewal alone, as the control makes it before each FileExist: the ProgID through the
// registry, a new object from its class factory, its file-system interface, the old one
// released once the new one is held.
void BM_Renewal(benchmark::State& state) {
  fixture();
  com::ComPtr<fs::IFileSystem> held;
  for (auto _ : state) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(kFileSystemProgID, &clsid))) give_up("no ProgID");
    com::ComPtr<IUnknown> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                object.put_void())))
      give_up("no service object");
    com::ComPtr<fs::IFileSystem> fresh;
    if (FAILED(object.query(&fresh)) || !fresh) give_up("no file-system interface");
    held = std::move(fresh);
  }
}
BENCHMARK(BM_Renewal);

void BM_Stat(benchmark::State& state) {
  const std::string& file = fixture().file;
  for (auto _ : state) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) give_up("stat failed");
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_Stat);

}  // namespace

BENCHMARK_MAIN();
