// Object creation: per-process factories first, so tests and embedding hosts can stand in
// for any class, then the registry.
#include <atomic>
#include <mutex>
#include <vector>

#include "modules/class_objects.h"
#include "ostrel/com/display_text.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/registry.h"
#include "ostrel/com/trace.h"
#include "registry/progid_lookup.h"
#include "text/guid_text.h"

namespace ostrel::com::detail {
namespace {

struct RegisteredFactory {
  DWORD cookie;
  CLSID clsid;
  DWORD context;
  ComPtr<IUnknown> factory;
};

struct FactoryTable {
  std::mutex mutex;
  std::vector<RegisteredFactory> entries;
  DWORD next_cookie = 1;
  // How many entries there are, so that a creation in a process that registered none (most
  // hosts) goes on to the registry without taking the lock.
  std::atomic<size_t> count{0};
};

FactoryTable& factories() {
  // Never destroyed: factories may still be revoked from other libraries' destructors at exit.
  static FactoryTable* table = new FactoryTable;
  return *table;
}

}  // namespace

HRESULT process_class_object(REFCLSID clsid, DWORD context, REFIID riid, void** object) {
  FactoryTable& table = factories();
  if (table.count.load(std::memory_order_acquire) == 0) return REGDB_E_CLASSNOTREG;
  ComPtr<IUnknown> factory;
  {
    std::lock_guard lock(table.mutex);
    // The latest registration wins, like a stack of stand-ins.
    for (auto it = table.entries.rbegin(); it != table.entries.rend(); ++it) {
      if (it->clsid == clsid && (it->context & context)) {
        factory = it->factory;
        break;
      }
    }
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  // Outside the lock: the factory's QueryInterface may itself create objects.
  return factory->QueryInterface(riid, object);
}

}  // namespace ostrel::com::detail

using namespace ostrel::com;

extern "C" {

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD,
                              DWORD* cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  *cookie = 0;
  try {
    auto& table = detail::factories();
    std::lock_guard lock(table.mutex);
    DWORD issued = table.next_cookie++;
    table.entries.push_back({issued, clsid, context, ComPtr<IUnknown>(factory)});
    table.count.store(table.entries.size(), std::memory_order_release);
    *cookie = issued;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  ComPtr<IUnknown> released;
  {
    auto& table = detail::factories();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.begin();
    while (it != table.entries.end() && it->cookie != cookie) ++it;
    if (it == table.entries.end()) return CO_E_OBJNOTREG;
    released = std::move(it->factory);
    table.entries.erase(it);
    table.count.store(table.entries.size(), std::memory_order_release);
  }
  // `released` goes here, outside the lock, in case the factory's last Release re-enters.
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
  const HRESULT hr = detail::class_object(clsid, context, riid, object);
  trace::emit(trace::Channel::kCreation,
              [&] { return "class object " + detail::class_trace_text(clsid, hr); });
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
  const HRESULT hr = detail::create_instance(clsid, outer, context, riid, object);
  trace::emit(trace::Channel::kCreation,
              [&] { return "created " + detail::class_trace_text(clsid, hr); });
  return hr;
}

HRESULT OstrelCreateInstanceFromProgID(LPCOLESTR progid, IUnknown* outer, DWORD context,
                                       REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!progid) return E_INVALIDARG;
  try {
    std::shared_ptr<const registry::Hive> hive;
    CLSID clsid{};
    HRESULT hr = detail::clsid_from_progid(progid, &clsid, hive);
    if (FAILED(hr)) return hr;
    // The library is looked up in the very registry that named the class.
    hr = detail::create_instance(clsid, outer, context, riid, object, std::move(hive));
    trace::emit(trace::Channel::kCreation,
                [&] { return "created " + detail::class_trace_text(clsid, hr); });
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void CoFreeUnusedLibraries(void) {
  detail::free_unused_libraries();
}

}  // extern "C"

namespace ostrel::com::detail {

HRESULT class_object(REFCLSID clsid, DWORD context, REFIID riid, void** object,
                     std::shared_ptr<const registry::Hive> hive) {
  if (!object) return E_POINTER;
  *object = nullptr;
  HRESULT hr = process_class_object(clsid, context, riid, object);
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  if (context & CLSCTX_INPROC_SERVER)
    return library_class_object(clsid, riid, object, std::move(hive));
  try {
    return set_error_info(
        REGDB_E_CLASSNOTREG,
        u"Class " + guid_text(clsid) + u" is not registered for the requested context",
        u"ostrel-com");
  } catch (const std::bad_alloc&) {
    return REGDB_E_CLASSNOTREG;
  }
}

HRESULT create_instance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object,
                        std::shared_ptr<const registry::Hive> hive) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = class_object(clsid, context, IID_IClassFactory, factory.put_void(), std::move(hive));
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, object);
}

std::string class_trace_text(REFCLSID clsid, HRESULT status) {
  std::string text = utf16_to_utf8_lossy(guid_text(clsid));
  // The ProgID from the registry's parsed copy; a class without one, or a registry that
  // cannot be read, shows the identifier alone.
  try {
    auto progid = registry::query_value(u"CLSID\\" + guid_text(clsid) + u"\\ProgID", u"");
    if (progid && progid->kind == registry::Value::kString)
      text += " (" + shown_text(progid->text) + ")";
  } catch (const ComError&) {
  }
  return text + " = " + trace::status_text(status);
}

}  // namespace ostrel::com::detail
