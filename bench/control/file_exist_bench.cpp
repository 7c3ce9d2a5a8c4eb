// FileExist on an existing file, end to end: the renewal (ProgID through the registry,
// creation through the service library's class factory), FileExists and GetFile through the
// real service; the renewal alone; the system calls that the member cannot do without, alone;
// and a bare stat() of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

// Files of a folder of their own, which FileExist asks for one after the other.
constexpr int kManyFiles = 1000;

// A fixture folder with one file and a folder of kManyFiles, drive C: mapped to it, and the
// real service registered into a registry file of its own.
struct Fixture {
  ostrel::testing::ScratchFolder scratch{"ostrel-bench-"};
  std::string folder = scratch.path();
  std::string file = folder + "/a.txt";
  ostrel::testing::ScopedEnv drives{"OSTREL_DRIVES", "C:=" + folder};
  std::vector<std::string> many;

  Fixture() {
    std::ofstream(file) << "some content\n";
    mkdir((folder + "/many").c_str(), 0755);
    for (int i = 0; i < kManyFiles; ++i) {
      many.push_back(folder + "/many/f" + std::to_string(i) + ".txt");
      std::ofstream(many.back()) << i;
    }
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

// As a script asks: each FileExist of another file of the same folder, the name put first.
void BM_FileExistOfEachFileOnce(benchmark::State& state) {
  const std::vector<std::string>& many = fixture().many;
  std::vector<com::Bstr> names;
  for (const std::string& path : many) names.emplace_back(std::u16string(path.begin(), path.end()));
  auto control = bench::BenchControl::create();
  size_t next = 0;
  for (auto _ : state) {
    control->put_FileName(names[next].get());
    next = (next + 1) % names.size();
    com::Variant answer = control->FileExist();
    if (answer.raw().boolVal != VARIANT_TRUE) give_up("the file is not found");
  }
}
BENCHMARK(BM_FileExistOfEachFileOnce);

// The renewal alone, as the control makes it before each FileExist: the class that the ProgID
// names and a new object from its class factory, from one read of the registry; its file-system
// interface; the old one released once the new one is held.
void BM_Renewal(benchmark::State& state) {
  fixture();
  com::ComPtr<fs::IFileSystem> held;
  for (auto _ : state) {
    com::ComPtr<IUnknown> object;
    if (FAILED(OstrelCreateInstanceFromProgID(kFileSystemProgID, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IUnknown, object.put_void())))
      give_up("no service object");
    com::ComPtr<fs::IFileSystem> fresh;
    if (FAILED(object.query(&fresh)) || !fresh) give_up("no file-system interface");
    held = std::move(fresh);
  }
}
BENCHMARK(BM_Renewal);

// The same in the two calls of the platform, each reading the registry.
void BM_RenewalInTwoCalls(benchmark::State& state) {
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
BENCHMARK(BM_RenewalInTwoCalls);

// What the member asks of the kernel, and nothing else: FileExists and GetFile each prove that
// the folder the last walk found (kept by the File object that the new one replaces) is still the
// one at that path (one stat of the path) and read the file's status beneath its descriptor.
void BM_FileExistSystemCalls(benchmark::State& state) {
  const std::string folder = fixture().folder;
  const int walked = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (walked < 0) give_up("cannot open the fixture");
  for (auto _ : state) {
    struct stat folder_status;
    struct statx st;
    if (stat(folder.c_str(), &folder_status) != 0 ||
        statx(walked, "a.txt", AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
      give_up("the file is not found");
    if (stat(folder.c_str(), &folder_status) != 0 ||
        statx(walked, "a.txt", AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_CTIME, &st) != 0)
      give_up("the file is gone");
    benchmark::DoNotOptimize(st);
  }
  close(walked);
}
BENCHMARK(BM_FileExistSystemCalls);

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
