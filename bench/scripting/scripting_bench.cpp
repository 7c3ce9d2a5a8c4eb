// In-process costs of the file-system service on a small generated tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "items/mime_types.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/stretch.h"
#include "ostrel/fs/file_system.h"
#include "ostrel/scripting/file_system_object.h"
#include "ostrel/scripting/scripting_objects.h"
#include "paths/name_text.h"
#include "paths/paths.h"
#include "scratch.h"

using namespace ostrel;

namespace {

// 20 folders of 500 small files, made once per process in a fresh temporary folder and
// removed at exit.
const std::string& tree() {
  static const ostrel::testing::ScratchFolder folder("fso-bench-");
  static const std::string* root = [] {
    const std::string* path = &folder.path();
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

// One file as the tree clear handles it, but for the unlink: a pump (a stretch begins), the
// listed item's Path, GetFile of it, four attribute reads, the Path again; then the end of the
// stretch, as the deletion would end it. Beside it the bare system calls the service cannot
// do without for the same file (its status, its stored flags): the difference is the
// service's own cost per file.
void BM_ClearOneFileButTheUnlink(benchmark::State& state) {
  auto fso = service();
  com::ComPtr<fs::IFolder> folder;
  fso->GetFolder(com::Bstr(scripting::bytes_to_utf16(tree() + "/d1")).get(), folder.put());
  com::ComPtr<fs::IFileCollection> files;
  folder->get_Files(files.put());
  LONG count = 0;
  files->get_Count(&count);
  LONG i = 0;
  for (auto _ : state) {
    com::ComPtr<fs::IFile> listed;
    files->get_Item(i, listed.put());
    i = (i + 1) % count;
    OstrelBeginStretch();
    com::Bstr path;
    listed->get_Path(path.put());
    com::ComPtr<fs::IFile> file;
    fso->GetFile(path.get(), file.put());
    LONG attributes = 0;
    for (int k = 0; k < 4; ++k) file->get_Attributes(&attributes);
    com::Bstr again;
    listed->get_Path(again.put());
    benchmark::DoNotOptimize(attributes);
    OstrelEndAllStretchesKeepingPaths();
  }
  OstrelEndStretch();
}
BENCHMARK(BM_ClearOneFileButTheUnlink);

void BM_ClearOneFileFloorButTheUnlink(benchmark::State& state) {
  const std::string dir = tree() + "/d1";
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int i = 0;
  for (auto _ : state) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    i = (i + 1) % 500;
    struct statx st;
    statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_INO, &st);
    // getxattrat (Linux 6.13), as the service reads stored flags beneath a folder.
    char value[256];
    struct {
      uint64_t value;
      uint32_t size;
      uint32_t flags;
    } args{reinterpret_cast<uintptr_t>(value), sizeof value, 0};
    benchmark::DoNotOptimize(syscall(464, dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW,
                                     "user.DOSATTRIB", &args, sizeof args));
  }
  close(dir_fd);
}
BENCHMARK(BM_ClearOneFileFloorButTheUnlink);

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

void BM_FolderExists(benchmark::State& state) {
  auto fso = service();
  com::Bstr path(scripting::bytes_to_utf16(tree() + "/d3"));
  for (auto _ : state) {
    VARIANT_BOOL exists;
    fso->FolderExists(path.get(), &exists);
    benchmark::DoNotOptimize(exists);
  }
}
BENCHMARK(BM_FolderExists);

// A file named by a path that climbs through a link: the existence test's short way (one openat2
// that meets no link) refuses it, so the parent is reached by the walk and held as a handle.
void BM_FileExistsThroughLink(benchmark::State& state) {
  auto fso = service();
  const std::string link = tree() + "/via";
  if (symlink("d3", link.c_str()) != 0 && errno != EEXIST) std::abort();
  com::Bstr path(scripting::bytes_to_utf16(link + "/file42.txt"));
  for (auto _ : state) {
    VARIANT_BOOL exists;
    fso->FileExists(path.get(), &exists);
    benchmark::DoNotOptimize(exists);
  }
}
BENCHMARK(BM_FileExistsThroughLink);

// The same call through the scripts' dual interface, early-bound, and late-bound through
// IDispatch::Invoke by dispatch identifier (looked up once), as a script host calls it.
void BM_FileExistsDual(benchmark::State& state) {
  com::ComPtr<scripting::IFileSystem3> fso;
  service()->QueryInterface(IID_IFileSystem3, fso.put_void());
  com::Bstr path(scripting::bytes_to_utf16(tree() + "/d3/file42.txt"));
  for (auto _ : state) {
    VARIANT_BOOL exists;
    fso->FileExists(path.get(), &exists);
    benchmark::DoNotOptimize(exists);
  }
}
BENCHMARK(BM_FileExistsDual);

// One method of the service's dispatch interface, called late-bound with one text argument,
// as a script calls it.
void invoke_late_bound(benchmark::State& state, std::u16string member, const std::u16string& text) {
  com::ComPtr<IDispatch> fso;
  service()->QueryInterface(IID_IDispatch, fso.put_void());
  LPOLESTR names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  fso->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  com::Bstr argument_text(text);
  VARIANT argument;
  argument.vt = VT_BSTR;
  argument.bstrVal = argument_text.get();
  DISPPARAMS params{&argument, nullptr, 1, 0};
  for (auto _ : state) {
    VARIANT result;
    VariantInit(&result);
    fso->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.boolVal);
  }
}

void BM_FileExistsLateBound(benchmark::State& state) {
  invoke_late_bound(state, u"FileExists", scripting::bytes_to_utf16(tree() + "/d3/file42.txt"));
}
BENCHMARK(BM_FileExistsLateBound);

// What the dispatch adds, apart from the file system's noise: a member that asks the system
// nothing (DriveExists of a letter), early-bound and late-bound.
void BM_DriveExistsDual(benchmark::State& state) {
  com::ComPtr<scripting::IFileSystem3> fso;
  service()->QueryInterface(IID_IFileSystem3, fso.put_void());
  com::Bstr letter(u"c:");
  for (auto _ : state) {
    VARIANT_BOOL exists;
    fso->DriveExists(letter.get(), &exists);
    benchmark::DoNotOptimize(exists);
  }
}
BENCHMARK(BM_DriveExistsDual);

void BM_DriveExistsLateBound(benchmark::State& state) {
  invoke_late_bound(state, u"DriveExists", u"c:");
}
BENCHMARK(BM_DriveExistsLateBound);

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
