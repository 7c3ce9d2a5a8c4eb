// fso_tool: one call of the file-system service per run, for timing whole commands.
//
//   fso_tool size FOLDER             Folder.Size
//   fso_tool delete FOLDER [force]   DeleteFolder (force off unless "force")
//   fso_tool copy FOLDER DEST        CopyFolder, overwrite on
//   fso_tool copyfile FILE DEST      CopyFile, overwrite on
//   fso_tool enumerate FOLDER        Files of one folder: count, then every item's Path
#include <cstdio>
#include <cstring>
#include <string>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/fs/file_system.h"
#include "ostrel/scripting/file_system_object.h"

using ostrel::com::Bstr;
using ostrel::com::ComPtr;
namespace fs = ostrel::fs;

namespace {

// Any success code becomes exit status 0 with nothing printed; a failure prints its code and text
// to stderr and becomes 1. The cast to unsigned lets the negative HRESULT print as eight hex
// digits.
int report(HRESULT hr) {
  if (SUCCEEDED(hr)) return 0;
  auto error = ostrel::com::ComError::from_status(hr);
  std::fprintf(stderr, "fso_tool: 0x%08X %s\n", static_cast<unsigned>(hr), error.what());
  return 1;
}

// The result owns its string. Callers pass get() of a temporary, so the pointer holds until the
// end of that full call and must not be kept.
Bstr text(const char* utf8) {
  return Bstr(ostrel::com::utf8_to_utf16_lossy(utf8));
}

// Walks from folder to collection to item and stops at the first failed lookup, whose status
// report turns into the exit code. An empty folder prints zero for both totals.
int enumerate(fs::IFileSystem* fso, const char* path) {
  ComPtr<fs::IFolder> folder;
  if (HRESULT hr = fso->GetFolder(text(path).get(), folder.put()); FAILED(hr)) return report(hr);
  ComPtr<fs::IFileCollection> files;
  if (HRESULT hr = folder->get_Files(files.put()); FAILED(hr)) return report(hr);
  LONG count = 0;
  files->get_Count(&count);
  size_t path_chars = 0;
  for (LONG i = 0; i < count; ++i) {
    // Declared inside the loop, so one file's reference is released before the next item is
    // fetched.
    ComPtr<fs::IFile> file;
    if (HRESULT hr = files->get_Item(i, file.put()); FAILED(hr)) return report(hr);
    Bstr item_path;
    file->get_Path(item_path.put());
    path_chars += item_path.size();
  }
  std::printf("%ld files, %zu path characters\n", static_cast<long>(count), path_chars);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fso_tool size|delete|copy|copyfile|enumerate ARGS\n");
    return 2;
  }
  ComPtr<fs::IFileSystem> fso;
  if (HRESULT hr = ostrel::scripting::CreateFileSystem(fs::IFileSystem::iid, fso.put_void());
      FAILED(hr))
    return report(hr);
  std::string command = argv[1];
  if (command == "size") {
    ComPtr<fs::IFolder> folder;
    if (HRESULT hr = fso->GetFolder(text(argv[2]).get(), folder.put()); FAILED(hr))
      return report(hr);
    VARIANT size;
    if (HRESULT hr = folder->get_Size(&size); FAILED(hr)) return report(hr);
    // The size comes either as a 32-bit integer or as a double. Both go through %.0f, so 4096
    // prints as 4096 whichever type carried it.
    std::printf("%.0f\n", size.vt == VT_I4 ? double(size.lVal) : size.dblVal);
    return 0;
  }
  if (command == "delete") {
    // Only the exact word turns force on; another fourth argument leaves it off.
    bool force = argc > 3 && std::strcmp(argv[3], "force") == 0;
    return report(fso->DeleteFolder(text(argv[2]).get(), force ? VARIANT_TRUE : VARIANT_FALSE));
  }
  if (command == "copy" && argc > 3)
    return report(fso->CopyFolder(text(argv[2]).get(), text(argv[3]).get(), VARIANT_TRUE));
  if (command == "copyfile" && argc > 3)
    return report(fso->CopyFile(text(argv[2]).get(), text(argv[3]).get(), VARIANT_TRUE));
  if (command == "enumerate") return enumerate(fso.get(), argv[2]);
  std::fprintf(stderr, "fso_tool: unknown command %s\n", argv[1]);
  return 2;
}
