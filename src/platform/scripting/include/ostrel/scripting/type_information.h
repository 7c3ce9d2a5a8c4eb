// The descriptions of the service's objects, from the type library that the file holding the
// service carries as its TYPELIB 1 resource: no registry key is needed to find them.
#pragma once

#include "ostrel/com/typelib.h"

namespace ostrel::scripting {

// The positions of the library's types.
enum class ScriptingType : UINT {
  kFileSystem = 0,  // IFileSystem3
  kFileSystemClass = 1,
  kDrive = 2,
  kDriveCollection = 3,
  kFile = 4,
  kFileCollection = 5,
  kFolder = 6,
  kFolderCollection = 7,
  kTextStream = 8,
};
inline constexpr UINT kScriptingInterfaceCount = 9;  // the types above, enums follow

// The description of `type`, without a new reference (it lives as long as the process). On
// failure returns nullptr and `status` gets the failure, whose description the thread's error
// info then holds.
ITypeInfo* scripting_type_info(ScriptingType type, HRESULT* status);

}  // namespace ostrel::scripting
