// The members that the automation interface _Quorvane publishes: the one table from which the
// type library is generated and against which the interface's function table is checked.
//
// Order is the interface's order. A property contributes a get and then a put; together the
// 6 properties and 34 methods make the interface's 46 functions.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "ostrel/com/types.h"

namespace ostrel::automation {

enum class MemberKind {
  kProperty,   // String get and put: get_X(BSTR*), put_X(BSTR)
  kMethod,     // returns a Variant: X(VARIANT*)
  kProcedure,  // returns nothing: X()
};

struct Member {
  std::u16string_view name;
  MemberKind kind;
  DISPID id;
};

inline constexpr Member kMembers[] = {
    {u"FolderName", MemberKind::kProperty, 0x68030005},
    {u"FileName", MemberKind::kProperty, 0x68030004},
    {u"FileCopyReceiver", MemberKind::kProperty, 0x68030003},
    {u"FolderCopyReceiver", MemberKind::kProperty, 0x68030002},
    {u"FileMoveReceiver", MemberKind::kProperty, 0x68030001},
    {u"FolderMoveReceiver", MemberKind::kProperty, 0x68030000},
    {u"ShowSizeFile", MemberKind::kMethod, 0x6003000A},
    {u"ShowSizeFolder", MemberKind::kMethod, 0x6003000B},
    {u"FileType", MemberKind::kMethod, 0x6003000C},
    {u"FolderType", MemberKind::kMethod, 0x6003000D},
    {u"FileAttributesNumber", MemberKind::kMethod, 0x6003000E},
    {u"FileAttributesName", MemberKind::kMethod, 0x6003000F},
    {u"FolderAttributes", MemberKind::kMethod, 0x60030010},
    {u"FileBt", MemberKind::kMethod, 0x60030011},
    {u"FolderBt", MemberKind::kMethod, 0x60030012},
    {u"FName", MemberKind::kMethod, 0x60030013},
    {u"FileExist", MemberKind::kMethod, 0x60030014},
    {u"FolderExist", MemberKind::kMethod, 0x60030015},
    {u"DataCreated", MemberKind::kMethod, 0x60030016},
    {u"DataLastAccessed", MemberKind::kMethod, 0x60030017},
    {u"DateLastModified", MemberKind::kMethod, 0x60030018},
    {u"DelAttributesAll", MemberKind::kMethod, 0x60030019},
    {u"InstallAttributesArchive", MemberKind::kMethod, 0x6003001A},
    {u"InstallAttributesReadonly", MemberKind::kMethod, 0x6003001B},
    {u"InstallAttributesHidden", MemberKind::kMethod, 0x6003001C},
    {u"InstallAttributesSystem", MemberKind::kMethod, 0x6003001D},
    {u"DelAttributesArchive", MemberKind::kMethod, 0x6003001E},
    {u"DelAttributesReadonly", MemberKind::kMethod, 0x6003001F},
    {u"DelAttributesHidden", MemberKind::kMethod, 0x60030020},
    {u"DelAttributesSystem", MemberKind::kMethod, 0x60030021},
    {u"DelFile", MemberKind::kMethod, 0x60030022},
    {u"DelFolder", MemberKind::kMethod, 0x60030023},
    {u"FileCopy", MemberKind::kProcedure, 0x60030024},
    {u"FolderCopy", MemberKind::kProcedure, 0x60030025},
    {u"FileMove", MemberKind::kProcedure, 0x60030026},
    {u"FolderMove", MemberKind::kProcedure, 0x60030027},
    {u"FolderDateCreated", MemberKind::kMethod, 0x6003002B},
    {u"FolderDateLastAccessed", MemberKind::kMethod, 0x6003002C},
    {u"DriveFolder", MemberKind::kMethod, 0x6003002D},
    {u"DriveFile", MemberKind::kMethod, 0x6003002E},
};

inline constexpr size_t kMemberCount = std::size(kMembers);

// Functions of the interface: two per property, one per method.
constexpr size_t function_count() {
  size_t n = 0;
  for (const Member& m : kMembers) n += m.kind == MemberKind::kProperty ? 2 : 1;
  return n;
}
inline constexpr size_t kFunctionCount = function_count();

// IUnknown's three slots and IDispatch's four come before the interface's own.
inline constexpr size_t kInheritedSlots = 7;

// The numbers of the control's routines that are not published: a call on any of them finds
// no member.
inline constexpr DISPID kUnpublishedIds[] = {
    0x60030000, 0x60030001, 0x60030002, 0x60030003, 0x60030004, 0x60030005, 0x60030006,
    0x60030007, 0x60030008, 0x60030009, 0x60030028, 0x60030029, 0x6003002A,
};

// The member whose dispatch identifier is `id`, or nullptr.
constexpr const Member* member_by_id(DISPID id) {
  for (const Member& m : kMembers)
    if (m.id == id) return &m;
  return nullptr;
}

namespace table_checks {
// The identifiers follow the control's routine order: properties count down from 0x68030005,
// methods count up from 0x6003000A with three numbers passed over after FolderMove.
constexpr bool identifiers_follow_the_routine_order() {
  DISPID property = 0x68030005, method = 0x6003000A;
  for (const Member& m : kMembers) {
    if (m.kind == MemberKind::kProperty) {
      if (m.id != property--) return false;
    } else {
      if (method == 0x60030028) method = 0x6003002B;
      if (m.id != method++) return false;
    }
  }
  return true;
}
static_assert(kMemberCount == 40 && kFunctionCount == 46);
static_assert(identifiers_follow_the_routine_order());
static_assert([] {
  for (DISPID id : kUnpublishedIds)
    if (member_by_id(id)) return false;
  return true;
}());
}  // namespace table_checks

}  // namespace ostrel::automation
