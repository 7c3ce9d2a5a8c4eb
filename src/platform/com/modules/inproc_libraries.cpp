// In-process libraries named by the registry's InprocServer32 values: each loaded once, its
// load entry point told, its factory asked; unloaded again when it says it may go.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "modules/class_objects.h"
#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "ostrel/com/trace.h"
#include "text/guid_text.h"
#include "threads/thread_memo.h"

namespace ostrel::com::detail {
namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT (*)();
using MainFn = BOOL (*)(HMODULE, DWORD, void*);

constexpr char16_t kSource[] = u"ostrel-com";

struct Library {
  void* handle = nullptr;
  GetClassObjectFn get_class_object = nullptr;
  CanUnloadNowFn can_unload_now = nullptr;
  MainFn main = nullptr;
};

// Held while a library's entry points run, so no other thread unloads it meanwhile; recursive
// because an entry point may create objects of its own through the runtime.
std::recursive_mutex& libraries_mutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

// By the path text the registry gives; several texts may name one library.
std::map<std::string, Library>& libraries() {
  static auto* table = new std::map<std::string, Library>;
  return *table;
}

HRESULT report(HRESULT code, const std::u16string& description) {
  return set_error_info(code, description, kSource);
}

std::u16string wide(const char* utf8) {
  return utf8_to_utf16_lossy(utf8 ? utf8 : "");
}

// Loads the library at `file` and checks its entry points; S_OK with `out` filled.
HRESULT load(const std::string& file, REFCLSID clsid, Library& out) {
  std::u16string subject = u"The library " + wide(file.c_str()) + u" of class " + guid_text(clsid);
  if (file.empty() || file.front() != '/')
    // A bare or relative name would be looked up along the loader's search path or from the
    // working folder, so what gets loaded would depend on where the host happens to run.
    return report(CO_E_DLLNOTFOUND, subject + u" is not an absolute path");
  struct stat st;
  if (::stat(file.c_str(), &st) != 0)
    return report(CO_E_DLLNOTFOUND, subject + u" cannot be found: " + wide(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return report(CO_E_DLLNOTFOUND, subject + u" is not a file");
  ::dlerror();
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    return report(HRESULT_FROM_WIN32(ERROR_BAD_FORMAT),
                  subject + u" cannot be loaded: " + wide(::dlerror()));
  Library library;
  library.handle = handle;
  library.get_class_object =
      reinterpret_cast<GetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
  library.can_unload_now = reinterpret_cast<CanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
  library.main = reinterpret_cast<MainFn>(::dlsym(handle, "DllMain"));
  if (!library.get_class_object) {
    ::dlclose(handle);
    return report(CO_E_ERRORINDLL, subject + u" does not export DllGetClassObject");
  }
  // Another path text may name a library that is loaded already: the loader hands back the
  // same handle, and the library must not see a second start.
  for (auto& [other_file, other] : libraries()) {
    if (other.handle == handle) {
      ::dlclose(handle);
      out = other;
      return S_OK;
    }
  }
  if (library.main && !library.main(handle, DLL_PROCESS_ATTACH, nullptr)) {
    ::dlclose(handle);
    return report(CO_E_ERRORINDLL, subject + u" refused to start (its DllMain returned false)");
  }
  trace::emit(trace::Channel::kCreation, [&] { return "loaded " + trace::path_text(file); });
  out = library;
  return S_OK;
}

// The library file that `hive` names for `clsid`; empty with the error reported when none.
std::string server_file(const registry::Hive& hive, REFCLSID clsid, HRESULT& hr) {
  const std::u16string clsid_text = guid_text(clsid);
  auto server = hive.value(u"CLSID\\" + clsid_text + u"\\InprocServer32", u"");
  if (!server || server->kind != registry::Value::kString || server->text.empty()) {
    hr = report(REGDB_E_CLASSNOTREG, u"Class " + clsid_text + u" is not registered");
    return {};
  }
  hr = S_OK;
  return utf16_to_utf8_lossy(server->text);
}

// This thread's last answer of server_file(), with the snapshot it came from: it holds for as
// long as reads hand out that snapshot (see LastAnswer in progids.cpp).
struct LastServer {
  std::shared_ptr<const registry::Hive> hive;
  CLSID clsid{};
  std::string file;
};

}  // namespace

HRESULT library_class_object(REFCLSID clsid, REFIID riid, void** object,
                             std::shared_ptr<const registry::Hive> hive) {
  *object = nullptr;
  try {
    try {
      if (!hive) hive = registry::snapshot();
    } catch (const ComError& e) {
      return report(e.code(), e.description());
    }
    LastServer* last = thread_memo<LastServer>();
    std::string unkept;  // where this thread keeps no memo any more (it is ending)
    if (!last || !(last->hive == hive && last->clsid == clsid)) {
      HRESULT hr = S_OK;
      std::string named = server_file(*hive, clsid, hr);
      if (FAILED(hr)) return hr;
      if (last) {
        last->file = std::move(named);
        last->clsid = clsid;
        last->hive = std::move(hive);
      } else {
        unkept = std::move(named);
      }
    }
    const std::string& server = last ? last->file : unkept;

    std::lock_guard lock(libraries_mutex());
    auto& table = libraries();
    auto found = table.find(server);
    if (found == table.end()) {
      // A copy: the library's start may create objects on this thread, which changes `last`.
      const std::string file = server;
      Library library;
      HRESULT hr = load(file, clsid, library);
      if (FAILED(hr)) return hr;
      found = table.emplace(file, library).first;
    }
    return found->second.get_class_object(clsid, riid, object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void free_unused_libraries() {
  std::lock_guard lock(libraries_mutex());
  auto& table = libraries();
  // One entry per distinct handle decides; every path text that names it goes with it.
  for (auto it = table.begin(); it != table.end(); ++it) {
    Library library = it->second;
    if (!library.handle || !library.can_unload_now || library.can_unload_now() != S_OK) continue;
    if (library.main) library.main(library.handle, DLL_PROCESS_DETACH, nullptr);
    for (auto& [file, entry] : table)
      if (entry.handle == library.handle) entry.handle = nullptr;
    ::dlclose(library.handle);
  }
  std::erase_if(table, [](const auto& entry) { return entry.second.handle == nullptr; });
}

}  // namespace ostrel::com::detail
