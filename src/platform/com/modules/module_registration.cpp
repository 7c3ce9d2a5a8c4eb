// Writing and removing a module's registration data, each as one registry transaction.
#include "modules/module_registration.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "registry/registry_overlay.h"
#include "typelib/typelib_loading.h"

namespace ostrel::com::detail {
namespace {

constexpr char16_t kSource[] = u"ostrel-com";
constexpr std::u16string_view kModulePlaceholder = u"%MODULE%";

// The absolute path of the library file that holds `address`.
std::u16string library_path_of(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
    throw ComError(SELFREG_E_CLASS, u"Cannot tell which library file holds the module");
  char* resolved = ::realpath(info.dli_fname, nullptr);
  if (!resolved)
    throw ComError(SELFREG_E_CLASS,
                   u"Cannot find the library file " + utf8_to_utf16_lossy(info.dli_fname));
  std::u16string path = utf8_to_utf16_lossy(resolved);
  std::free(resolved);
  return path;
}

std::u16string expanded(const char16_t* text, const std::u16string& module_path) {
  std::u16string out = text ? text : u"";
  for (size_t at = out.find(kModulePlaceholder); at != out.npos;
       at = out.find(kModulePlaceholder, at + module_path.size()))
    out.replace(at, kModulePlaceholder.size(), module_path);
  return out;
}

void check_entries(const ModuleDescription& module) {
  if (module.registry_count && !module.registry)
    throw ComError(E_INVALIDARG, u"The module's registration data is missing");
  for (size_t i = 0; i < module.registry_count; ++i)
    if (!module.registry[i].key)
      throw ComError(E_INVALIDARG, u"A registration entry of the module names no key");
}

size_t depth_of(std::u16string_view key) {
  return static_cast<size_t>(std::count(key.begin(), key.end(), u'\\'));
}

template <class Body>
HRESULT run(ModuleDescription* module, Body&& body) {
  if (!module) return E_INVALIDARG;
  try {
    check_entries(*module);
    body(*module);
    return S_OK;
  } catch (const ComError& e) {
    return set_error_info(e.code(), e.description(), kSource);
  } catch (const std::bad_alloc&) {
    return set_error_info(E_OUTOFMEMORY, describe_status(E_OUTOFMEMORY), kSource);
  } catch (...) {
    return set_error_info(E_UNEXPECTED, describe_status(E_UNEXPECTED), kSource);
  }
}

// A module whose keys come from a drop-in file of the machine's registry, and not from the
// user's file, cannot be unregistered here: the user's file holds nothing of it to remove,
// and the drop-in is not the user's to change.
void refuse_machine_registration(const ModuleDescription& module) {
  const std::string user_file = registry::path();
  for (size_t i = 0; i < module.registry_count; ++i) {
    if (registry::detail::subtree_of(module.registry[i].key).empty()) continue;  // "CLSID" itself
    const std::string file = registry::origin(module.registry[i].key);
    if (!file.empty() && file != user_file)
      throw ComError(E_ACCESSDENIED,
                     u"The key " + std::u16string(module.registry[i].key) +
                         u" is registered for the machine by " + utf8_to_utf16_lossy(file) +
                         u", not in the user's registry " + utf8_to_utf16_lossy(user_file) +
                         u": remove it there as its owner");
  }
}

}  // namespace

HRESULT register_module(ModuleDescription* module) {
  return run(module, [](ModuleDescription& m) {
    std::u16string module_path = library_path_of(&m);
    registry::update([&](registry::Hive& hive) {
      for (size_t i = 0; i < m.registry_count; ++i) {
        const RegistryEntry& entry = m.registry[i];
        const char16_t* name = entry.name ? entry.name : u"";
        switch (entry.kind) {
          case RegistryEntry::kString:
            hive.set_value(entry.key, name,
                           registry::Value::string(expanded(entry.text, module_path)));
            break;
          case RegistryEntry::kDword:
            hive.set_value(entry.key, name, registry::Value::dword(entry.number));
            break;
          case RegistryEntry::kKeyOnly:
            hive.create_key(entry.key);
            break;
        }
      }
    });
    if (m.register_typelib) {
      // TYPE LIBRARY REGISTRATION: the module's TYPELIB 1 resource is registered here, after
      // its classes, by the type-library code of this runtime.
      register_type_library_of(module_path);
    }
  });
}

HRESULT unregister_module(ModuleDescription* module) {
  return run(module, [](ModuleDescription& m) {
    refuse_machine_registration(m);
    if (m.register_typelib) {
      // TYPE LIBRARY UNREGISTRATION: the module's TYPELIB 1 resource is unregistered here,
      // before its classes, by the type-library code of this runtime (library_path_of(&m)
      // names the file).
      unregister_type_library_of(library_path_of(&m));
    }
    registry::update([&](registry::Hive& hive) {
      std::vector<std::u16string> keys;
      for (size_t i = 0; i < m.registry_count; ++i) {
        const RegistryEntry& entry = m.registry[i];
        if (entry.kind != RegistryEntry::kKeyOnly)
          hive.delete_value(entry.key, entry.name ? entry.name : u"");
        keys.emplace_back(entry.key);
      }
      // Deepest first, so a key emptied by removing its subkeys goes too when it is listed.
      std::stable_sort(keys.begin(), keys.end(),
                       [](const auto& a, const auto& b) { return depth_of(a) > depth_of(b); });
      for (const std::u16string& key : keys) hive.delete_empty_key(key);
    });
  });
}

}  // namespace ostrel::com::detail
