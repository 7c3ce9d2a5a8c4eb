// The file-system service's interfaces as the control calls them.
//
// Every method returns a status; a failure also sets the thread's error info with the
// service's description ("File not found", "Permission denied", ...). Out parameters are
// owned by the caller. Paths are BSTRs used exactly as given.
//
// Failures. Each method below lists what it returns besides S_OK. Every method also returns
// E_POINTER for a null out parameter and E_OUTOFMEMORY when memory runs out. A call on an
// item fails with the code of what the system said of it:
//   CTL_E_FILENOTFOUND (53)          a file that is not there (a missing folder: 76)
//   CTL_E_PATHNOTFOUND (76)          a folder that is not there, or a path through a file
//   CTL_E_PERMISSIONDENIED (70)      refused by the system (EACCES, EPERM, a read-only mount)
//   CTL_E_FILEALREADYEXISTS (58)     an item already stands at the name
//   CTL_E_DISKFULL (61)              no space, or over the quota
//   CTL_E_BADFILENAMEORNUMBER (52)   a name too long or not valid text
//   CTL_E_PATHFILEACCESSERROR (75)   any other failure of the system; also a name that led to
//                                    another item than the one checked (swapped meanwhile),
//                                    and every call beneath a held folder that was renamed
//                                    away, replaced or swapped for a link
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
  // "C:", without a separator. Fails only with E_POINTER.
  virtual HRESULT get_Path(BSTR* path) = 0;

 protected:
  ~IDrive() = default;
};

struct IFileCollection : IUnknown {
  static constexpr const IID& iid = IID_IOstrelFileCollection;
  // The number of items the snapshot took when the collection was made. Fails only with
  // E_POINTER.
  virtual HRESULT get_Count(LONG* count) = 0;
  // Items of the snapshot in directory order, 0 to Count-1. CTL_E_ILLEGALFUNCTIONCALL for an
  // index outside that range.
  virtual HRESULT get_Item(LONG index, IFile** file) = 0;

 protected:
  ~IFileCollection() = default;
};

struct IFolderCollection : IUnknown {
  static constexpr const IID& iid = IID_IOstrelFolderCollection;
  // As IFileCollection's: a snapshot; CTL_E_ILLEGALFUNCTIONCALL for an index outside it.
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Item(LONG index, IFolder** folder) = 0;

 protected:
  ~IFolderCollection() = default;
};

// A file as GetFile found it. Each get reads the item afresh (or from the current stretch):
// CTL_E_FILENOTFOUND once it is gone, the system's code when it cannot be read.
struct IFile : IUnknown {
  static constexpr const IID& iid = IID_IOstrelFile;
  // CTL_E_BADFILENAMEORNUMBER for a name on disk that holds a backslash, which no path can
  // write.
  virtual HRESULT get_Path(BSTR* path) = 0;
  // CTL_E_PATHNOTFOUND for a file under no mapped drive: it has none.
  virtual HRESULT get_Drive(IDrive** drive) = 0;
  virtual HRESULT get_Attributes(LONG* attributes) = 0;
  // CTL_E_PERMISSIONDENIED for a flag the file system cannot store, or an item that is no
  // regular file or folder; CTL_E_PATHFILEACCESSERROR when the name led to another item by
  // the time of the write, or the stored flags could not be read; nothing is changed then.
  virtual HRESULT put_Attributes(LONG attributes) = 0;
  virtual HRESULT get_DateCreated(DATE* date) = 0;
  virtual HRESULT get_DateLastModified(DATE* date) = 0;
  virtual HRESULT get_DateLastAccessed(DATE* date) = 0;
  virtual HRESULT get_Size(VARIANT* size) = 0;  // VT_I4 up to 2^31-1, else VT_R8
  virtual HRESULT get_Type(BSTR* type) = 0;

 protected:
  ~IFile() = default;
};

// A folder as GetFolder found it. Each get reads the item afresh (or from the current
// stretch): CTL_E_PATHNOTFOUND once it is gone, the system's code when it cannot be read.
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
  // The total of the tree; VT_I4 or VT_R8. Fails with the code of the first item of the
  // tree that cannot be read (CTL_E_PERMISSIONDENIED for a folder it may not list).
  virtual HRESULT get_Size(VARIANT* size) = 0;
  // A snapshot of the folder's listing; the system's code when it cannot be listed.
  virtual HRESULT get_SubFolders(IFolderCollection** folders) = 0;
  virtual HRESULT get_Files(IFileCollection** files) = 0;

 protected:
  ~IFolder() = default;
};

struct IFileSystem : IUnknown {
  static constexpr const IID& iid = IID_IOstrelFileSystem;
  // False, never a failure, for a path that names nothing, cannot name anything (empty, too
  // long) or names something else; a file path ending in a separator names no file. Fails only
  // with E_POINTER.
  virtual HRESULT FileExists(BSTR path, VARIANT_BOOL* exists) = 0;
  virtual HRESULT FolderExists(BSTR path, VARIANT_BOOL* exists) = 0;
  // CTL_E_FILENOTFOUND when no file is there (a folder, or a path ending in a separator, is
  // none), CTL_E_PATHNOTFOUND when the file's folder is missing, CTL_E_BADFILENAMEORNUMBER for
  // a device, FIFO or socket, else the system's code.
  virtual HRESULT GetFile(BSTR path, IFile** file) = 0;
  // CTL_E_PATHNOTFOUND when no folder is there (a file is none), CTL_E_BADFILENAMEORNUMBER for
  // a device, FIFO or socket, else the system's code.
  virtual HRESULT GetFolder(BSTR path, IFolder** folder) = 0;
  // The path's last component, as text; the disk is not read. Fails only with E_POINTER.
  virtual HRESULT GetFileName(BSTR path, BSTR* name) = 0;
  // GetFile's failures for the path; CTL_E_PERMISSIONDENIED for a read-only file without
  // `force`; CTL_E_PATHFILEACCESSERROR when the name led to another item by the time of the
  // removal (nothing is removed then); the system's code when the removal fails.
  virtual HRESULT DeleteFile(BSTR path, VARIANT_BOOL force) = 0;
  // GetFolder's failures for the path; CTL_E_PERMISSIONDENIED for "/" or a drive's root (by
  // any name, or met inside the tree), and for a read-only folder or entry without `force`;
  // CTL_E_PATHFILEACCESSERROR when a name led to another item by the time of its removal.
  // What was removed before a failure stays removed.
  virtual HRESULT DeleteFolder(BSTR path, VARIANT_BOOL force) = 0;
  // GetFile's failures for the source (CTL_E_FILENOTFOUND for a folder); for the
  // destination, CTL_E_FILEALREADYEXISTS when a file is there and `overwrite` is off, and
  // CTL_E_PERMISSIONDENIED when it is the source itself, a folder, a read-only file, or the
  // root; CTL_E_DISKFULL when the space runs out. A failed copy leaves the old file, or no
  // file, under the destination's name.
  virtual HRESULT CopyFile(BSTR source, BSTR destination, VARIANT_BOOL overwrite) = 0;
  // GetFolder's failures for the source; for the destination, CTL_E_FILEALREADYEXISTS when a
  // file stands at its name or at the name of an item to copy with `overwrite` off, and
  // CTL_E_PERMISSIONDENIED when it is the source or lies inside it, or an item to replace is a
  // folder or read-only; CTL_E_FILENOTFOUND when an item listed was gone or replaced by the
  // time it was copied; CTL_E_DISKFULL when the space runs out. Every file copied is whole;
  // what was copied before a failure stays.
  virtual HRESULT CopyFolder(BSTR source, BSTR destination, VARIANT_BOOL overwrite) = 0;

 protected:
  ~IFileSystem() = default;
};

}  // namespace ostrel::fs
