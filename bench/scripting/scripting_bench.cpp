// In-process costs of the file-system service on a small generated tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mime_types.h"
#include "name_text.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "ostrel/fs/file_system.h"
#include "ostrel/scripting/file_system_object.h"
#include "paths.h"

using namespace ostrel;

namespace {

// 20 folders of 500 small files, made once per process in a fresh temporary folder and
// removed at exit (the path outlives every static, so the exit handler can still use it).
const std::string& tree() {
  static const std::string* root = [] {
    auto* path = new std::string("/tmp/fso-bench-XXXXXX");
    if (!mkdtemp(path->data())) std::abort();
    for (int d = 0; d < 20; ++d) {
      std::string dir = *path + "/d" + std::to_string(d);
      mkdir(dir.c_str(), 0755);
      for (int f = 0; f < 500; ++f) {
        int fd =
            open((dir + "/file" + std::to_string(f) + ".txt").c_str(), O_CREAT | O_WRONLY, 0644);
        if (write(fd, "0123456789", 10) != 10) std::abort();
        close(fd);
      }
    }
    std::atexit([] {
      if (std::system(("rm -rf '" + tree() + "'").c_str()) != 0) std::abort();
    });
    return path;
  }();
  return *root;
}

com::ComPtr<fs::IFileSystem> service() {
  com::ComPtr<fs::IFileSystem> fso;
  scripting::CreateFileSystem(fs::IFileSystem::iid, fso.put_void());
  return fso;
}

void BM_FolderSize(benchmark::State& state) {
  auto fso = service();
  com::ComPtr<fs::IFolder> folder;
  fso->GetFolder(com::Bstr(scripting::bytes_to_utf16(tree())).get(), folder.put());
  for (auto _ : state) {
    VARIANT size;
    folder->get_Size(&size);
    benchmark::DoNotOptimize(size.lVal);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FolderSize)->Unit(benchmark::kMillisecond);

void BM_EnumerateFiles(benchmark::State& state) {
  auto fso = service();
  com::ComPtr<fs::IFolder> folder;
  fso->GetFolder(com::Bstr(scripting::bytes_to_utf16(tree() + "/d0")).get(), folder.put());
  for (auto _ : state) {
    com::ComPtr<fs::IFileCollection> files;
    folder->get_Files(files.put());
    LONG count = 0;
    files->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      com::ComPtr<fs::IFile> file;
      files->get_Item(i, file.put());
      LONG attributes = 0;
      file->get_Attributes(&attributes);
      benchmark::DoNotOptimize(attributes);
    }
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_EnumerateFiles)->Unit(benchmark::kMicrosecond);

void BM_FileExists(benchmark::State& state) {
  auto fso = service();
  com::Bstr path(scripting::bytes_to_utf16(tree() + "/d3/file42.txt"));
  for (auto _ : state) {
    VARIANT_BOOL exists;
    fso->FileExists(path.get(), &exists);
    benchmark::DoNotOptimize(exists);
  }
}
BENCHMARK(BM_FileExists);

void BM_FileType(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scripting::file_type("report.txt"));
}
BENCHMARK(BM_FileType);

void BM_ResolvePath(benchmark::State& state) {
  std::u16string text = u"C:\\Data\\Projects\\Ostrel\\..\\src\\file.txt";
  for (auto _ : state) benchmark::DoNotOptimize(scripting::resolve_path(text));
}
BENCHMARK(BM_ResolvePath);

}  // namespace

BENCHMARK_MAIN();
