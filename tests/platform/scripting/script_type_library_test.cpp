// The service's type library against the C++ declarations of its interfaces: every function
// it describes is called through the function-table slot of the member of that name, so a
// description out of step with a header would call the wrong member.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/scripting/type_information.h"
#include "script_fixture.h"

namespace ostrel::scripting::testing {
namespace {

// The function-table slot of a virtual member, from its member pointer (the Itanium C++ ABI
// stores one plus the slot's byte offset).
template <class Member>
size_t slot_of(Member member) {
  // In this ABI a member pointer is a pair of words, the function part and an adjustment of the
  // object pointer. A compiler with another size stops here instead of giving wrong slots.
  static_assert(sizeof(Member) == 2 * sizeof(uintptr_t));
  uintptr_t raw[2];
  // A member pointer can't be cast to an integer, so its bytes are copied out.
  std::memcpy(raw, &member, sizeof raw);
  // Holds for virtual members only; for others the first word is the function's address. With
  // 8-byte pointers, slot 7 lies at byte 56 and is stored as 57, and (57 - 1) / 8 gives 7 again.
  return (raw[0] - 1) / sizeof(void*);
}

// What a header says of one function. Name and kind together are the key, because reading and
// writing a property share one name.
struct Slot {
  const char16_t* name;
  INVOKEKIND kind;
  size_t slot;
};

constexpr INVOKEKIND kGet = INVOKE_PROPERTYGET, kPut = INVOKE_PROPERTYPUT, kCall = INVOKE_FUNC;

// The member is named apart from its described name, as get_Drives is described as Drives. Since
// the slot comes from the member itself, a list entry whose member was renamed or removed no
// longer compiles, and moving a member in the header changes the expected slot with it.
#define SLOT(interface, member, name, kind)    \
  Slot {                                       \
    u##name, kind, slot_of(&interface::member) \
  }

// Walks the functions that the type information describes and looks each up in the list by name
// and kind, so the list's order has no meaning. A failed ASSERT leaves only this helper, and the
// caller goes on with the next interface.
void expect_slots(ScriptingType type, const std::vector<Slot>& slots) {
  HRESULT status;
  ITypeInfo* info = scripting_type_info(type, &status);
  ASSERT_NE(info, nullptr);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  // The loop below finds functions that the list lacks; this count also shows a list entry for
  // which the library has no function.
  EXPECT_EQ(attr->cFuncs, slots.size());
  // Copied out because the attributes are given back before the loop, and attr must not be read
  // after that.
  const UINT count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
    BSTR name = nullptr;
    UINT got = 0;
    // Room for one name is passed, which yields the function's own name without those of its
    // parameters.
    ASSERT_EQ(info->GetNames(f->memid, &name, 1, &got), S_OK);
    // The returned string belongs to the caller. It is copied by its stored length and then freed,
    // so the comparisons below need no further cleanup.
    const std::u16string described(name, SysStringLen(name));
    SysFreeString(name);
    bool found = false;
    for (const Slot& s : slots) {
      // The kind has to match too: VolumeName is there for reading and for writing, each with a
      // slot of its own.
      if (described != s.name || f->invkind != s.kind) continue;
      found = true;
      // The description holds a byte offset into the function table, so it is divided by the
      // pointer size before the comparison: 56 / 8 is slot 7.
      EXPECT_EQ(size_t(f->oVft) / sizeof(void*), s.slot) << bytes_of(com::Bstr(s.name).get());
    }
    // Fails for a described function that the list has no entry for, and names it.
    EXPECT_TRUE(found) << bytes_of(com::Bstr(described).get());
    info->ReleaseFuncDesc(f);
  }
}

TEST(ScriptTypeLibrary, EveryDescribedFunctionIsItsMembersSlot) {
  // A function added to the library needs a line here as well, or both the count and the lookup
  // fail.
  expect_slots(ScriptingType::kFileSystem,
               {SLOT(IFileSystem3, get_Drives, "Drives", kGet),
                SLOT(IFileSystem3, BuildPath, "BuildPath", kCall),
                SLOT(IFileSystem3, GetDriveName, "GetDriveName", kCall),
                SLOT(IFileSystem3, GetParentFolderName, "GetParentFolderName", kCall),
                SLOT(IFileSystem3, GetFileName, "GetFileName", kCall),
                SLOT(IFileSystem3, GetBaseName, "GetBaseName", kCall),
                SLOT(IFileSystem3, GetExtensionName, "GetExtensionName", kCall),
                SLOT(IFileSystem3, GetAbsolutePathName, "GetAbsolutePathName", kCall),
                SLOT(IFileSystem3, GetTempName, "GetTempName", kCall),
                SLOT(IFileSystem3, DriveExists, "DriveExists", kCall),
                SLOT(IFileSystem3, FileExists, "FileExists", kCall),
                SLOT(IFileSystem3, FolderExists, "FolderExists", kCall),
                SLOT(IFileSystem3, GetDrive, "GetDrive", kCall),
                SLOT(IFileSystem3, GetFile, "GetFile", kCall),
                SLOT(IFileSystem3, GetFolder, "GetFolder", kCall),
                SLOT(IFileSystem3, GetSpecialFolder, "GetSpecialFolder", kCall),
                SLOT(IFileSystem3, DeleteFile, "DeleteFile", kCall),
                SLOT(IFileSystem3, DeleteFolder, "DeleteFolder", kCall),
                SLOT(IFileSystem3, MoveFile, "MoveFile", kCall),
                SLOT(IFileSystem3, MoveFolder, "MoveFolder", kCall),
                SLOT(IFileSystem3, CopyFile, "CopyFile", kCall),
                SLOT(IFileSystem3, CopyFolder, "CopyFolder", kCall),
                SLOT(IFileSystem3, CreateFolder, "CreateFolder", kCall),
                SLOT(IFileSystem3, CreateTextFile, "CreateTextFile", kCall),
                SLOT(IFileSystem3, OpenTextFile, "OpenTextFile", kCall),
                SLOT(IFileSystem3, GetStandardStream, "GetStandardStream", kCall),
                SLOT(IFileSystem3, GetFileVersion, "GetFileVersion", kCall)});
  // VolumeName is the one drive property that can be written, so it has two entries that differ in
  // kind and member.
  expect_slots(ScriptingType::kDrive, {SLOT(IDrive, get_Path, "Path", kGet),
                                       SLOT(IDrive, get_DriveLetter, "DriveLetter", kGet),
                                       SLOT(IDrive, get_ShareName, "ShareName", kGet),
                                       SLOT(IDrive, get_DriveType, "DriveType", kGet),
                                       SLOT(IDrive, get_RootFolder, "RootFolder", kGet),
                                       SLOT(IDrive, get_AvailableSpace, "AvailableSpace", kGet),
                                       SLOT(IDrive, get_FreeSpace, "FreeSpace", kGet),
                                       SLOT(IDrive, get_TotalSize, "TotalSize", kGet),
                                       SLOT(IDrive, get_VolumeName, "VolumeName", kGet),
                                       SLOT(IDrive, put_VolumeName, "VolumeName", kPut),
                                       SLOT(IDrive, get_FileSystem, "FileSystem", kGet),
                                       SLOT(IDrive, get_SerialNumber, "SerialNumber", kGet),
                                       SLOT(IDrive, get_IsReady, "IsReady", kGet)});
  // The described name _NewEnum starts with an underscore, which is why the member has two in a
  // row after get.
  expect_slots(ScriptingType::kDriveCollection,
               {SLOT(IDriveCollection, get_Item, "Item", kGet),
                SLOT(IDriveCollection, get__NewEnum, "_NewEnum", kGet),
                SLOT(IDriveCollection, get_Count, "Count", kGet)});
  // The names equal those of the drive collection, but the slots are taken from this interface's
  // own members, so a change to one collection's header can't hide behind the other.
  expect_slots(ScriptingType::kFileCollection,
               {SLOT(IFileCollection, get_Item, "Item", kGet),
                SLOT(IFileCollection, get__NewEnum, "_NewEnum", kGet),
                SLOT(IFileCollection, get_Count, "Count", kGet)});
  // Add is the only call in the collections; the rest are properties to read.
  expect_slots(
      ScriptingType::kFolderCollection,
      {SLOT(IFolderCollection, Add, "Add", kCall), SLOT(IFolderCollection, get_Item, "Item", kGet),
       SLOT(IFolderCollection, get__NewEnum, "_NewEnum", kGet),
       SLOT(IFolderCollection, get_Count, "Count", kGet)});
}

// The members that files and folders share, in the same places on both.
template <class Item>
std::vector<Slot> item_slots() {
  // The slots are worked out from Item anew for each interface. The shared layout is therefore not
  // taken for granted: if files and folders came to differ, each would still be held to its own
  // header. Name and Attributes appear twice, once for reading and once for writing, which makes
  // 17 entries.
  return {SLOT(Item, get_Path, "Path", kGet),
          SLOT(Item, get_Name, "Name", kGet),
          SLOT(Item, put_Name, "Name", kPut),
          SLOT(Item, get_ShortPath, "ShortPath", kGet),
          SLOT(Item, get_ShortName, "ShortName", kGet),
          SLOT(Item, get_Drive, "Drive", kGet),
          SLOT(Item, get_ParentFolder, "ParentFolder", kGet),
          SLOT(Item, get_Attributes, "Attributes", kGet),
          SLOT(Item, put_Attributes, "Attributes", kPut),
          SLOT(Item, get_DateCreated, "DateCreated", kGet),
          SLOT(Item, get_DateLastModified, "DateLastModified", kGet),
          SLOT(Item, get_DateLastAccessed, "DateLastAccessed", kGet),
          SLOT(Item, get_Size, "Size", kGet),
          SLOT(Item, get_Type, "Type", kGet),
          SLOT(Item, Delete, "Delete", kCall),
          SLOT(Item, Copy, "Copy", kCall),
          SLOT(Item, Move, "Move", kCall)};
}

TEST(ScriptTypeLibrary, FilesFoldersAndTextStreamsToo) {
  auto file = item_slots<IFile>();
  // The member that only files have brings the list to 18, the count the library must describe.
  file.push_back(SLOT(IFile, OpenAsTextStream, "OpenAsTextStream", kCall));
  expect_slots(ScriptingType::kFile, file);
  auto folder = item_slots<IFolder>();
  // Folders add four members of their own to the 17 shared ones, so 21 are expected.
  for (Slot s :
       {SLOT(IFolder, get_IsRootFolder, "IsRootFolder", kGet),
        SLOT(IFolder, get_SubFolders, "SubFolders", kGet), SLOT(IFolder, get_Files, "Files", kGet),
        SLOT(IFolder, CreateTextFile, "CreateTextFile", kCall)})
    folder.push_back(s);
  expect_slots(ScriptingType::kFolder, folder);
  // Four properties to read and nine calls. None of the properties can be written, so each name
  // appears once.
  expect_slots(
      ScriptingType::kTextStream,
      {SLOT(ITextStream, get_Line, "Line", kGet), SLOT(ITextStream, get_Column, "Column", kGet),
       SLOT(ITextStream, get_AtEndOfStream, "AtEndOfStream", kGet),
       SLOT(ITextStream, get_AtEndOfLine, "AtEndOfLine", kGet),
       SLOT(ITextStream, Read, "Read", kCall), SLOT(ITextStream, ReadLine, "ReadLine", kCall),
       SLOT(ITextStream, ReadAll, "ReadAll", kCall), SLOT(ITextStream, Write, "Write", kCall),
       SLOT(ITextStream, WriteLine, "WriteLine", kCall),
       SLOT(ITextStream, WriteBlankLines, "WriteBlankLines", kCall),
       SLOT(ITextStream, Skip, "Skip", kCall), SLOT(ITextStream, SkipLine, "SkipLine", kCall),
       SLOT(ITextStream, Close, "Close", kCall)});
}

}  // namespace
}  // namespace ostrel::scripting::testing
