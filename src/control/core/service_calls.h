// Thin throwing wrappers over the service's interfaces, so that a member's step reads as one
// call and a failure carries the service's code and description.
#pragma once

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/variant.h"
#include "ostrel/fs/file_system.h"

namespace ostrel::control::calls {

using com::Bstr;
using com::check;
using com::ComPtr;
using com::Variant;

// A handle that holds no object fails as the automation runtime does.
template <class T>
T& object(const ComPtr<T>& handle) {
  if (!handle)
    throw com::ComError(CTL_E_OBJECTNOTSET,
                        std::u16string(com::describe_status(CTL_E_OBJECTNOTSET)));
  return *handle;
}

inline bool FileExists(fs::IFileSystem& s, const Bstr& path) {
  VARIANT_BOOL answer = VARIANT_FALSE;
  check(s.FileExists(path.get(), &answer));
  return answer == VARIANT_TRUE;
}
inline bool FolderExists(fs::IFileSystem& s, const Bstr& path) {
  VARIANT_BOOL answer = VARIANT_FALSE;
  check(s.FolderExists(path.get(), &answer));
  return answer == VARIANT_TRUE;
}
inline ComPtr<fs::IFile> GetFile(fs::IFileSystem& s, const Bstr& path) {
  ComPtr<fs::IFile> file;
  check(s.GetFile(path.get(), file.put()));
  return file;
}
inline ComPtr<fs::IFolder> GetFolder(fs::IFileSystem& s, const Bstr& path) {
  ComPtr<fs::IFolder> folder;
  check(s.GetFolder(path.get(), folder.put()));
  return folder;
}
inline Bstr GetFileName(fs::IFileSystem& s, const Bstr& path) {
  Bstr name;
  check(s.GetFileName(path.get(), name.put()));
  return name;
}
inline void DeleteFile(fs::IFileSystem& s, const Bstr& path, bool force) {
  check(s.DeleteFile(path.get(), force ? VARIANT_TRUE : VARIANT_FALSE));
}
inline void DeleteFolder(fs::IFileSystem& s, const Bstr& path, bool force) {
  check(s.DeleteFolder(path.get(), force ? VARIANT_TRUE : VARIANT_FALSE));
}
inline void CopyFile(fs::IFileSystem& s, const Bstr& from, const Bstr& to, bool overwrite) {
  check(s.CopyFile(from.get(), to.get(), overwrite ? VARIANT_TRUE : VARIANT_FALSE));
}
inline void CopyFolder(fs::IFileSystem& s, const Bstr& from, const Bstr& to, bool overwrite) {
  check(s.CopyFolder(from.get(), to.get(), overwrite ? VARIANT_TRUE : VARIANT_FALSE));
}

// Properties of an item (file or folder), read through its handle.
template <class Item>
Bstr Path(Item& item) {
  Bstr path;
  check(item.get_Path(path.put()));
  return path;
}
template <class Item>
LONG Attributes(Item& item) {
  LONG value = 0;
  check(item.get_Attributes(&value));
  return value;
}
inline void SetAttributes(fs::IFile& file, LONG value) {
  check(file.put_Attributes(value));
}
template <class Item>
Variant Size(Item& item) {
  Variant size;
  check(item.get_Size(size.put()));
  return size;
}
template <class Item>
Bstr Type(Item& item) {
  Bstr type;
  check(item.get_Type(type.put()));
  return type;
}
template <class Item>
DATE DateCreated(Item& item) {
  DATE d = 0;
  check(item.get_DateCreated(&d));
  return d;
}
template <class Item>
DATE DateLastAccessed(Item& item) {
  DATE d = 0;
  check(item.get_DateLastAccessed(&d));
  return d;
}
inline DATE DateLastModified(fs::IFile& file) {
  DATE d = 0;
  check(file.get_DateLastModified(&d));
  return d;
}
template <class Item>
ComPtr<fs::IDrive> Drive(Item& item) {
  ComPtr<fs::IDrive> drive;
  check(item.get_Drive(drive.put()));
  return drive;
}
inline bool IsRootFolder(fs::IFolder& folder) {
  VARIANT_BOOL answer = VARIANT_FALSE;
  check(folder.get_IsRootFolder(&answer));
  return answer != VARIANT_FALSE;  // any doubt counts as a root
}
inline ComPtr<fs::IFolderCollection> SubFolders(fs::IFolder& folder) {
  ComPtr<fs::IFolderCollection> items;
  check(folder.get_SubFolders(items.put()));
  return items;
}
inline ComPtr<fs::IFileCollection> Files(fs::IFolder& folder) {
  ComPtr<fs::IFileCollection> items;
  check(folder.get_Files(items.put()));
  return items;
}
template <class Collection>
LONG Count(Collection& items) {
  LONG n = 0;
  check(items.get_Count(&n));
  return n;
}
inline ComPtr<fs::IFile> Item(fs::IFileCollection& items, LONG index) {
  ComPtr<fs::IFile> file;
  check(items.get_Item(index, file.put()));
  return file;
}
inline ComPtr<fs::IFolder> Item(fs::IFolderCollection& items, LONG index) {
  ComPtr<fs::IFolder> folder;
  check(items.get_Item(index, folder.put()));
  return folder;
}

// "/" and a drive's root are never cleared, deleted or moved: a step that would change one
// fails, before anything is touched, as the service fails the deletion of one.
inline void RefuseRootFolder(fs::IFolder& folder) {
  if (IsRootFolder(folder))
    throw com::ComError(CTL_E_PERMISSIONDENIED,
                        std::u16string(com::describe_status(CTL_E_PERMISSIONDENIED)));
}

// Text helpers: the control appends one backslash to form a folder path of its own.
inline Bstr WithBackslash(const Bstr& path) {
  std::u16string text = path.str();
  text.push_back(u'\\');
  return Bstr(text);
}

}  // namespace ostrel::control::calls
