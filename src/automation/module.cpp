// The library's description: its class and its registration data in the platform's standard
// form for an in-process control. "%MODULE%" stands for the library's absolute path.
// Unregistration removes each value and then every listed key that is left empty, deepest
// first, so exactly what registration added goes.
#include "automation/module.h"

#include <string>

#include "automation/quorvane_object.h"
#include "ostrel/quorvane/identifiers.h"

namespace ostrel::automation {
namespace {

using Entry = com::RegistryEntry;

std::u16string guid_text(REFGUID guid) {
  OLECHAR buffer[40];
  int n = StringFromGUID2(guid, buffer, 40);
  return std::u16string(buffer, n > 0 ? static_cast<size_t>(n - 1) : 0);
}

// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE |
// INVISIBLEATRUNTIME | SETCLIENTSITEFIRST
constexpr DWORD kMiscStatus = 0x1 | 0x10 | 0x80 | 0x100 | 0x400 | 0x20000;
static_assert(kMiscStatus == 132497, "the registered text below");

// The key texts that the entries point into; built once, kept for the process.
struct Keys {
  std::u16string clsid = guid_text(CLSID_Quorvane);
  std::u16string libid = guid_text(LIBID_Ostrel);
  std::u16string class_key = u"CLSID\\" + clsid;
  std::u16string server = class_key + u"\\InprocServer32";
  std::u16string progid = class_key + u"\\ProgID";
  std::u16string typelib = class_key + u"\\TypeLib";
  std::u16string version = class_key + u"\\Version";
  std::u16string control = class_key + u"\\Control";
  std::u16string misc = class_key + u"\\MiscStatus";
  std::u16string misc_content = misc + u"\\1";
  std::u16string toolbox = class_key + u"\\ToolboxBitmap32";
  std::u16string progid_key = kQuorvaneProgID;
  std::u16string progid_clsid = progid_key + u"\\CLSID";
};

const Keys& keys() {
  static const Keys k;
  return k;
}

const Entry* registry_entries() {
  const Keys& k = keys();
  static const Entry entries[] = {
      {u"CLSID", nullptr, Entry::kKeyOnly, nullptr, 0},
      {k.class_key.c_str(), nullptr, Entry::kString, u"Quorvane", 0},
      {k.server.c_str(), nullptr, Entry::kString, u"%MODULE%", 0},
      {k.server.c_str(), u"ThreadingModel", Entry::kString, u"Apartment", 0},
      {k.progid.c_str(), nullptr, Entry::kString, kQuorvaneProgID, 0},
      {k.typelib.c_str(), nullptr, Entry::kString, k.libid.c_str(), 0},
      {k.version.c_str(), nullptr, Entry::kString, u"12.0", 0},
      {k.control.c_str(), nullptr, Entry::kKeyOnly, nullptr, 0},
      {k.misc.c_str(), nullptr, Entry::kString, u"0", 0},
      {k.misc_content.c_str(), nullptr, Entry::kString, u"132497", 0},
      {k.toolbox.c_str(), nullptr, Entry::kString, u"%MODULE%, 30000", 0},
      {k.progid_key.c_str(), nullptr, Entry::kString, u"Quorvane", 0},
      {k.progid_clsid.c_str(), nullptr, Entry::kString, k.clsid.c_str(), 0},
  };
  return entries;
}
constexpr size_t kRegistryEntryCount = 13;

const com::ClassEntry kClasses[] = {{&CLSID_Quorvane, &QuorvaneObject::create}};

}  // namespace

com::ModuleDescription& quorvane_module() {
  static com::ModuleDescription module{kClasses, std::size(kClasses), registry_entries(),
                                       kRegistryEntryCount, true};
  return module;
}

}  // namespace ostrel::automation
