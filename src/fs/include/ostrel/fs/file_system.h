// The file-system service's interfaces as the control calls them.
//
// Every method returns a status; a failure also sets the thread's error info with the
// service's description ("File not found", "Permission denied", ...). Out parameters are
// owned by the caller. Paths are BSTRs used exactly as given.
#pragma once

#include "ostrel/com/unknwn.h"

// {0D43FE01-F093-11CF-8940-00A0C9054228}: the class identifier that hosts and peers know.
inline constexpr CLSID CLSID_FileSystemObject = {
    0x0D43FE01, 0xF093, 0x11CF, {0x89, 0x40, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x28}};
inline constexpr char16_t kFileSystemProgID[] = u"Scripting.FileSystemObject";

OSTREL_IID(IID_IOstrelFileSystem, 0x52CFA664, 0x0A81, 0x4524, 0xA9, 0x2D, 0x7A, 0x5D, 0xE5, 0x0E,
           0x74, 0xDD);
OSTREL_IID(IID_IOstrelFile, 0x8292DD31, 0x4D42, 0x4843, 0xB3, 0x99, 0x04, 0x64, 0x2A, 0x9D, 0xA5,
           0xC2);
OSTREL_IID(IID_IOstrelFolder, 0x9A5BF4E1, 0x5A36, 0x4789, 0xAA, 0x62, 0xB0, 0x2F, 0xAB, 0x54, 0x9F,
           0xA6);
OSTREL_IID(IID_IOstrelDrive, 0x45B4617D, 0x1B9B, 0x4B43, 0xA5, 0x3D, 0x84, 0x9A, 0x9C, 0x16, 0x34,
           0x8F);
OSTREL_IID(IID_IOstrelFileCollection, 0x29BEFE84, 0x05A3, 0x412A, 0x84, 0xD0, 0x31, 0xE4, 0x3E,
           0x16, 0x8D, 0xA4);
OSTREL_IID(IID_IOstrelFolderCollection, 0x4ADEC544, 0x1741, 0x4C01, 0xB8, 0x2B, 0x29, 0x2B, 0x26,
           0x7E, 0x15, 0x65);

namespace ostrel::fs {

struct IFile;
struct IFolder;

struct IDrive : IUnknown {
  static constexpr const IID& iid = IID_IOstrelDrive;
  virtual HRESULT get_Path(BSTR* path) = 0;  // "C:", without a separator

 protected:
  ~IDrive() = default;
};

struct IFileCollection : IUnknown {
  static constexpr const IID& iid = IID_IOstrelFileCollection;
  virtual HRESULT get_Count(LONG* count) = 0;
  // Items of the snapshot in directory order, 0 to Count-1.
  virtual HRESULT get_Item(LONG index, IFile** file) = 0;

 protected:
  ~IFileCollection() = default;
};

struct IFolderCollection : IUnknown {
  static constexpr const IID& iid = IID_IOstrelFolderCollection;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Item(LONG index, IFolder** folder) = 0;

 protected:
  ~IFolderCollection() = default;
};

struct IFile : IUnknown {
  static constexpr const IID& iid = IID_IOstrelFile;
  virtual HRESULT get_Path(BSTR* path) = 0;
  virtual HRESULT get_Drive(IDrive** drive) = 0;
  virtual HRESULT get_Attributes(LONG* attributes) = 0;
  virtual HRESULT put_Attributes(LONG attributes) = 0;
  virtual HRESULT get_DateCreated(DATE* date) = 0;
  virtual HRESULT get_DateLastModified(DATE* date) = 0;
  virtual HRESULT get_DateLastAccessed(DATE* date) = 0;
  virtual HRESULT get_Size(VARIANT* size) = 0;  // VT_I4 up to 2^31-1, else VT_R8
  virtual HRESULT get_Type(BSTR* type) = 0;

 protected:
  ~IFile() = default;
};

struct IFolder : IUnknown {
  static constexpr const IID& iid = IID_IOstrelFolder;
  virtual HRESULT get_Path(BSTR* path) = 0;
  virtual HRESULT get_Drive(IDrive** drive) = 0;
  virtual HRESULT get_Attributes(LONG* attributes) = 0;
  virtual HRESULT get_DateCreated(DATE* date) = 0;
  virtual HRESULT get_DateLastAccessed(DATE* date) = 0;
  virtual HRESULT get_Type(BSTR* type) = 0;
  // True for "/" and for the root of a mapped drive, by whatever name the folder was got:
  // the service never deletes such a folder, and the control neither clears nor moves one.
  virtual HRESULT get_IsRootFolder(VARIANT_BOOL* root) = 0;
  virtual HRESULT get_Size(VARIANT* size) = 0;  // total of the tree; VT_I4 or VT_R8
  virtual HRESULT get_SubFolders(IFolderCollection** folders) = 0;
  virtual HRESULT get_Files(IFileCollection** files) = 0;

 protected:
  ~IFolder() = default;
};

struct IFileSystem : IUnknown {
  static constexpr const IID& iid = IID_IOstrelFileSystem;
  virtual HRESULT FileExists(BSTR path, VARIANT_BOOL* exists) = 0;
  virtual HRESULT FolderExists(BSTR path, VARIANT_BOOL* exists) = 0;
  virtual HRESULT GetFile(BSTR path, IFile** file) = 0;
  virtual HRESULT GetFolder(BSTR path, IFolder** folder) = 0;
  virtual HRESULT GetFileName(BSTR path, BSTR* name) = 0;
  virtual HRESULT DeleteFile(BSTR path, VARIANT_BOOL force) = 0;
  virtual HRESULT DeleteFolder(BSTR path, VARIANT_BOOL force) = 0;
  virtual HRESULT CopyFile(BSTR source, BSTR destination, VARIANT_BOOL overwrite) = 0;
  virtual HRESULT CopyFolder(BSTR source, BSTR destination, VARIANT_BOOL overwrite) = 0;

 protected:
  ~IFileSystem() = default;
};

}  // namespace ostrel::fs
