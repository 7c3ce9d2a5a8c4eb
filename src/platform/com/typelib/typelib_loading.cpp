// Loading a type library from a library file's TYPELIB 1 resource, from a file of its own, or
// from bytes in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "ostrel/com/error.h"
#include "ostrel/com/resources.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"
#include "ostrel/com/unique_fd.h"
#include "text/text.h"
#include "typelib/typelib_loading.h"
#include "typelib/typelib_objects.h"

namespace ostrel::com::detail {
namespace {

constexpr char kMagic[4] = {'O', 'S', 'T', 'L'};
// A bare type library larger than this is not one of ours.
constexpr off_t kMaxBareSize = 64 << 20;

[[noreturn]] void cannot_load(const std::string& path, const std::u16string& why) {
  throw ComError(TYPE_E_CANTLOADLIBRARY,
                 u"Cannot load the type library from " + utf8_to_utf16_lossy(path) + u": " + why);
}

// The file's bytes when it holds a bare type library; empty when it is something else. The
// file is opened without waiting (a FIFO would block the open until a writer came), and
// anything but a regular file is refused before a byte is read.
std::vector<uint8_t> bare_type_library(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) cannot_load(path, u"the file cannot be opened");
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) cannot_load(path, u"the file cannot be read");
  if (!S_ISREG(st.st_mode)) cannot_load(path, u"it is not a regular file");
  char magic[4] = {};
  if (::pread(fd.get(), magic, 4, 0) != 4 || std::memcmp(magic, kMagic, 4) != 0) return {};
  if (st.st_size > kMaxBareSize) cannot_load(path, u"the file is too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) cannot_load(path, u"the file cannot be read");
    done += size_t(n);
  }
  return bytes;
}

ComPtr<ITypeLib> from_bytes(const uint8_t* data, size_t size) {
  ITypeLib* lib = new TypeLibrary(decode_type_library(data, size));
  return ComPtr<ITypeLib>::adopt(lib);
}

}  // namespace

ComPtr<ITypeLib> load_type_library(const std::string& path) {
  std::vector<uint8_t> bytes = bare_type_library(path);
  if (bytes.empty()) {
    try {
      bytes = read_library_resource(path, "TYPELIB", 1);
    } catch (const ComError& e) {
      cannot_load(path, e.description());
    }
  }
  try {
    return from_bytes(bytes.data(), bytes.size());
  } catch (const ComError& e) {
    throw ComError(e.code(), utf8_to_utf16_lossy(path) + u": " + e.description());
  }
}

}  // namespace ostrel::com::detail

using ostrel::com::ComPtr;

extern "C" {

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib) {
  return LoadTypeLibEx(file, REGKIND_NONE, lib);
}

HRESULT LoadTypeLibEx(LPCOLESTR file, REGKIND kind, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  if (!file || !*file) return E_INVALIDARG;
  ComPtr<ITypeLib> loaded;
  std::string path;
  HRESULT hr = ostrel::com::detail::type_library_call([&] {
    path = ostrel::com::detail::encode_utf8_lossy(file);
    loaded = ostrel::com::detail::load_type_library(path);
  });
  if (FAILED(hr)) return hr;
  if (kind == REGKIND_REGISTER) {
    hr = RegisterTypeLib(loaded.get(), file, nullptr);
    if (FAILED(hr)) return hr;
  }
  *lib = loaded.detach();
  return S_OK;
}

HRESULT OstrelLoadTypeLibFromMemory(const void* data, size_t size, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  ComPtr<ITypeLib> loaded;
  HRESULT hr = ostrel::com::detail::type_library_call(
      [&] { loaded = ostrel::com::detail::from_bytes(static_cast<const uint8_t*>(data), size); });
  if (SUCCEEDED(hr)) *lib = loaded.detach();
  return hr;
}

}  // extern "C"
