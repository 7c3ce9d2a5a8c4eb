// The in-process library's one class and the registry entries that make it findable.
#include "ostrel/com/module.h"
#include "ostrel/scripting/file_system_object.h"

namespace ostrel::scripting {
namespace {

#define OSTREL_FSO_CLSID u"{0D43FE01-F093-11CF-8940-00A0C9054228}"

constexpr com::ClassEntry kClasses[] = {{&CLSID_FileSystemObject, &CreateFileSystem}};

constexpr com::RegistryEntry kRegistry[] = {
    {u"CLSID\\" OSTREL_FSO_CLSID, nullptr, com::RegistryEntry::kString, u"FileSystem Object", 0},
    {u"CLSID\\" OSTREL_FSO_CLSID u"\\InprocServer32", nullptr, com::RegistryEntry::kString,
     u"%MODULE%", 0},
    {u"CLSID\\" OSTREL_FSO_CLSID u"\\InprocServer32", u"ThreadingModel",
     com::RegistryEntry::kString, u"Apartment", 0},
    {u"CLSID\\" OSTREL_FSO_CLSID u"\\ProgID", nullptr, com::RegistryEntry::kString,
     u"Scripting.FileSystemObject", 0},
    // Listed so that unregistration removes the ProgID's key once its CLSID subkey is gone.
    {u"Scripting.FileSystemObject", nullptr, com::RegistryEntry::kKeyOnly, nullptr, 0},
    {u"Scripting.FileSystemObject\\CLSID", nullptr, com::RegistryEntry::kString, OSTREL_FSO_CLSID,
     0},
};

}  // namespace

com::ModuleDescription& ScriptingModule() {
  static com::ModuleDescription module{kClasses, std::size(kClasses), kRegistry,
                                       std::size(kRegistry), true};
  return module;
}

}  // namespace ostrel::scripting
