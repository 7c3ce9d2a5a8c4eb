/*
 * Finds the file that contains this code, loads the type library from it and hands out its first
 * three type descriptions. The load runs inside a static initialiser, so it happens once even when
 * threads race, and its outcome, good or bad, serves every later call.
 */
#include "automation/own_type_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"

namespace ostrel::automation {
namespace {

struct Loaded {
  HRESULT status = S_OK;
  std::u16string description;
  com::ComPtr<ITypeLib> lib;
  com::ComPtr<ITypeInfo> infos[3];
};

// The file that holds this code: the library file, or the program it is linked into.
std::u16string own_file() {
  Dl_info info{};
  std::string path;
  if (::dladdr(reinterpret_cast<void*>(&own_file), &info) && info.dli_fname && *info.dli_fname) {
    // With a null second argument realpath allocates the result, which must go back through free.
    if (char* resolved = ::realpath(info.dli_fname, nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  if (path.empty()) path = "/proc/self/exe";  // a program's own name can be relative or gone
  return com::utf8_to_utf16_lossy(path);
}

Loaded load() {
  Loaded l;
  std::u16string file = own_file();
  l.status = LoadTypeLib(file.c_str(), l.lib.put());
  if (FAILED(l.status)) {
    l.description = com::ComError::from_status(l.status).description();
    return l;
  }
  // The loop stops at the first failure, so status keeps that failure and is not overwritten.
  for (UINT i = 0; i < 3 && SUCCEEDED(l.status); ++i) {
    l.status = l.lib->GetTypeInfo(i, l.infos[i].put());
    if (FAILED(l.status)) l.description = u"The type library lacks the description of Quorvane";
  }
  return l;
}

}  // namespace

// A failed load is not retried, but each call sets the error info again, because that belongs to
// the calling thread.
ITypeInfo* own_type_info(UINT index, HRESULT* status) {
  static const Loaded loaded = load();
  if (FAILED(loaded.status) || index >= 3) {
    HRESULT failure = FAILED(loaded.status) ? loaded.status : TYPE_E_ELEMENTNOTFOUND;
    *status = com::set_error_info(failure, loaded.description, u"Ostrel.Quorvane");
    return nullptr;
  }
  *status = S_OK;
  return loaded.infos[index].get();
}

}  // namespace ostrel::automation
