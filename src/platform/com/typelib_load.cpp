// Loading a type library from a library file's TYPELIB 1 resource, from a file of its own, or
// from bytes in memory.
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "ostrel/com/error.h"
#include "ostrel/com/resources.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"
#include "text.h"
#include "typelib_loading.h"
#include "typelib_objects.h"

namespace ostrel::com::detail {
namespace {

constexpr char kMagic[4] = {'O', 'S', 'T', 'L'};
// A bare type library larger than this is not one of ours.
constexpr std::streamoff kMaxBareSize = 64 << 20;

// Used when no type library could be obtained from the file at all. Faults inside one that was
// found keep their own code, see load_type_library.
[[noreturn]] void cannot_load(const std::string& path, const std::u16string& why) {
  throw ComError(TYPE_E_CANTLOADLIBRARY,
                 u"Cannot load the type library from " + utf8_to_utf16_lossy(path) + u": " + why);
}

// The file's bytes when it holds a bare type library; empty when it is something else.
std::vector<uint8_t> bare_type_library(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) cannot_load(path, u"the file cannot be opened");
  char magic[4] = {};
  in.read(magic, 4);
  // A file shorter than four bytes also counts as something else, so load_type_library goes on to
  // look for a resource in it.
  if (in.gcount() != 4 || std::memcmp(magic, kMagic, 4) != 0) return {};
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // The size is bounded before the buffer is allocated. A file of exactly 64 MiB, 67108864 bytes,
  // is still accepted.
  if (size < 0 || size > kMaxBareSize) cannot_load(path, u"the file is too large");
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (in.gcount() != size) cannot_load(path, u"the file cannot be read");
  return bytes;
}

ComPtr<ITypeLib> from_bytes(const uint8_t* data, size_t size) {
  ITypeLib* lib = new TypeLibrary(decode_type_library(data, size));
  return ComPtr<ITypeLib>::adopt(lib);
}

}  // namespace

ComPtr<ITypeLib> load_type_library(const std::string& path) {
  std::vector<uint8_t> bytes = bare_type_library(path);
  // Empty means only that the magic did not match, because a bare type library holds at least its
  // four magic bytes.
  if (bytes.empty()) {
    try {
      bytes = read_library_resource(path, "TYPELIB", 1);
    } catch (const ComError& e) {
      // Whatever code the resource lookup gave, the caller sees TYPE_E_CANTLOADLIBRARY; the
      // original description is kept as the reason.
      cannot_load(path, e.description());
    }
  }
  try {
    return from_bytes(bytes.data(), bytes.size());
  } catch (const ComError& e) {
    // Keeps the decoder's code, so that damaged data and an unsupported format stay
    // distinguishable, and puts the path in front of the description.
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
  // The body may throw; type_library_call turns that into a status and error info, so no exception
  // crosses the C boundary.
  HRESULT hr = ostrel::com::detail::type_library_call([&] {
    path = ostrel::com::detail::encode_utf8_lossy(file);
    loaded = ostrel::com::detail::load_type_library(path);
  });
  if (FAILED(hr)) return hr;
  // Only REGKIND_REGISTER registers. If that fails, the caller's pointer stays null and the ComPtr
  // gives up the loaded library.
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
  // The bytes are decoded directly, with no search for a resource, so they must be a bare type
  // library. The result is handed over only on success and is null otherwise.
  HRESULT hr = ostrel::com::detail::type_library_call(
      [&] { loaded = ostrel::com::detail::from_bytes(static_cast<const uint8_t*>(data), size); });
  if (SUCCEEDED(hr)) *lib = loaded.detach();
  return hr;
}

}  // extern "C"
