// Registering a type library: its version key under TypeLib\{libid} and a key under
// Interface\{iid} for each interface it describes, so that callers find the library and the
// universal marshaler for the interfaces. Each direction is one registry transaction.
#include <cstdio>
#include <string>
#include <vector>

#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"
#include "text/guid_text.h"
#include "text/text.h"
#include "typelib/typelib_loading.h"
#include "typelib/typelib_objects.h"

namespace ostrel::com::detail {
namespace {

std::u16string ascii(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}
std::u16string decimal_text(unsigned long n) {
  return ascii(std::to_string(n));
}
std::u16string hex_text(unsigned long n) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%lx", n);
  return ascii(buffer);
}

// The version key's name, such as "12.0".
std::u16string version_text(WORD major, WORD minor) {
  return decimal_text(major) + u"." + decimal_text(minor);
}

std::u16string syskind_text(SYSKIND kind) {
  switch (kind) {
    case SYS_WIN16:
      return u"win16";
    case SYS_WIN32:
      return u"win32";
    case SYS_MAC:
      return u"mac";
    default:
      return u"win64";
  }
}

std::u16string library_key(REFGUID libid) {
  return u"TypeLib\\" + guid_text(libid);
}
std::u16string version_key(REFGUID libid, WORD major, WORD minor) {
  return library_key(libid) + u"\\" + version_text(major, minor);
}
std::u16string path_key(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND kind) {
  return version_key(libid, major, minor) + u"\\" + hex_text(lcid) + u"\\" + syskind_text(kind);
}
std::u16string interface_key(REFGUID iid) {
  return u"Interface\\" + guid_text(iid);
}

// Interfaces that callers reach through the library: every dispatch interface, and the
// function-table interfaces that automation can marshal.
bool is_registered_interface(const TypeLibraryModel::Type& t) {
  return t.kind == TKIND_DISPATCH ||
         (t.kind == TKIND_INTERFACE && (t.flags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL)));
}

const TypeLibraryModel& model_of(ITypeLib* lib) {
  // Only libraries that this runtime loaded can be registered: their model says everything.
  auto* ours = dynamic_cast<TypeLibrary*>(lib);
  if (!ours) throw ComError(E_INVALIDARG, u"The type library was not loaded by this runtime");
  return ours->model();
}

void write_registration(const TypeLibraryModel& m, const std::u16string& path,
                        const std::u16string& help_dir) {
  std::u16string libid = guid_text(m.libid);
  std::u16string version = version_text(m.major, m.minor);
  std::u16string key = version_key(m.libid, m.major, m.minor);
  registry::update([&](registry::Hive& hive) {
    hive.set_value(key, u"", registry::Value::string(m.doc.empty() ? m.name : m.doc));
    hive.set_value(key + u"\\FLAGS", u"", registry::Value::string(decimal_text(m.flags)));
    hive.set_value(key + u"\\HELPDIR", u"", registry::Value::string(help_dir));
    hive.set_value(path_key(m.libid, m.major, m.minor, m.lcid, m.syskind), u"",
                   registry::Value::string(path));
    std::u16string marshaler = guid_text(CLSID_PSOAInterface);
    for (const auto& t : m.types) {
      if (!is_registered_interface(t)) continue;
      std::u16string ikey = interface_key(t.guid);
      hive.set_value(ikey, u"", registry::Value::string(t.name));
      hive.set_value(ikey + u"\\ProxyStubClsid", u"", registry::Value::string(marshaler));
      hive.set_value(ikey + u"\\ProxyStubClsid32", u"", registry::Value::string(marshaler));
      hive.set_value(ikey + u"\\TypeLib", u"", registry::Value::string(libid));
      hive.set_value(ikey + u"\\TypeLib", u"Version", registry::Value::string(version));
    }
  });
}

// Removes the version's key and the interface keys that still name this library; keys that
// the removal leaves empty go too.
// When the version is not registered, `must_exist` decides between failing and doing nothing.
void remove_registration(REFGUID libid, WORD major, WORD minor, const TypeLibraryModel* m,
                         bool must_exist) {
  std::u16string libid_text = guid_text(libid);
  std::u16string key = version_key(libid, major, minor);
  registry::update([&](registry::Hive& hive) {
    if (!hive.has_key(key)) {
      if (!must_exist) return;
      throw ComError(TYPE_E_REGISTRYACCESS, u"The type library " + libid_text + u" " +
                                                version_text(major, minor) + u" is not registered");
    }
    if (m) {
      for (const auto& t : m->types) {
        if (!is_registered_interface(t)) continue;
        std::u16string ikey = interface_key(t.guid);
        auto owner = hive.value(ikey + u"\\TypeLib", u"");
        if (owner && owner->kind == registry::Value::kString && owner->text == libid_text)
          hive.delete_tree(ikey);
      }
    }
    hive.delete_tree(key);
    hive.delete_empty_key(library_key(libid));
    hive.delete_empty_key(u"TypeLib");
    hive.delete_empty_key(u"Interface");
  });
}

}  // namespace

void register_type_library_of(const std::u16string& library_path) {
  ComPtr<ITypeLib> lib = load_type_library(encode_utf8_lossy(library_path));
  write_registration(model_of(lib.get()), library_path, u"");
}

void unregister_type_library_of(const std::u16string& library_path) {
  ComPtr<ITypeLib> lib = load_type_library(encode_utf8_lossy(library_path));
  const TypeLibraryModel& m = model_of(lib.get());
  // A library whose type library is already gone still unregisters its classes.
  remove_registration(m.libid, m.major, m.minor, &m, false);
}

}  // namespace ostrel::com::detail

using namespace ostrel::com;

extern "C" {

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR full_path, LPCOLESTR help_dir) {
  if (!lib || !full_path || !*full_path) return E_INVALIDARG;
  return detail::type_library_call([&] {
    detail::write_registration(detail::model_of(lib), full_path, help_dir ? help_dir : u"");
  });
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  return detail::type_library_call([&] {
    // The interfaces to remove are those the registered file describes; when it cannot be
    // read any more, the library's own keys still go.
    ComPtr<ITypeLib> lib;
    auto path = registry::query_value(detail::path_key(libid, major, minor, lcid, syskind), u"");
    if (path && path->kind == registry::Value::kString) {
      try {
        lib = detail::load_type_library(detail::encode_utf8_lossy(path->text));
      } catch (const ComError&) {
        lib = nullptr;
      }
    }
    const TypeLibraryModel* m = lib ? &detail::model_of(lib.get()) : nullptr;
    if (m && m->libid != libid) m = nullptr;
    detail::remove_registration(libid, major, minor, m, true);
  });
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  ComPtr<ITypeLib> loaded;
  HRESULT hr = detail::type_library_call([&] {
    auto path = registry::query_value(detail::path_key(libid, major, minor, lcid, SYS_WIN32), u"");
    if (!path || path->kind != registry::Value::kString)
      throw ComError(TYPE_E_LIBNOTREGISTERED, u"The type library " + detail::guid_text(libid) +
                                                  u" " + detail::version_text(major, minor) +
                                                  u" is not registered");
    loaded = detail::load_type_library(detail::encode_utf8_lossy(path->text));
  });
  if (SUCCEEDED(hr)) *lib = loaded.detach();
  return hr;
}

}  // extern "C"
