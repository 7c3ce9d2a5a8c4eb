// The service's objects as scripts see them: dual interfaces (a function table and IDispatch)
// with the platform's names and member order, described by the type library that
// ostrel-scripting.so carries as its TYPELIB 1 resource.
//
// The identifiers are the project's own: late binding goes by name and never depends on them.
// A property's get comes right before its put; `[optional, defaultvalue(...)]` parameters are
// listed with their defaults in the library (tools/scripting_typelib_generator.cpp), which
// IDispatch::Invoke fills in. Enum-typed parameters and results are LONGs in C++.
#pragma once

#include "ostrel/com/unknwn.h"
#include "ostrel/scripting/text_stream.h"

// Declares the function tables through which callers reach drives, files, folders and text
// streams; the code here is identifiers, constants and pure virtual methods. IFileSystem3 is the
// entry: its methods hand out IDrive, IFile and IFolder objects, a folder hands out collections,
// and a collection hands out its items. A method reports status in its HRESULT and passes its
// result through the last pointer parameter. Declaration order fixes the table slots, so inserting
// or moving a method breaks compiled callers and must be matched in the type library.
OSTREL_IID(LIBID_Scripting, 0x0D693999, 0xD4E2, 0x41A2, 0x9D, 0xFA, 0x9E, 0x8E, 0x36, 0xD3, 0x3E,
           0xC5);
// QueryInterface matches all 16 bytes, so a compiled caller holding an older value no longer finds
// the interface. By COM's rules a published table that changes needs a new identifier.
OSTREL_IID(IID_IFileSystem3, 0x55A7D660, 0xB578, 0x4FBC, 0xAC, 0x1E, 0x15, 0x29, 0x9E, 0x5A, 0xFB,
           0x4A);
OSTREL_IID(IID_IDrive, 0x4E3D5B89, 0x4F1A, 0x471D, 0xBA, 0xAD, 0xB9, 0xE4, 0x71, 0xC4, 0xCE, 0xBE);
OSTREL_IID(IID_IDriveCollection, 0x9C1244F9, 0xFD67, 0x46EF, 0x96, 0x3A, 0x0D, 0xF7, 0xDE, 0x2C,
           0x46, 0xC9);
OSTREL_IID(IID_IFile, 0x3544C5BB, 0x92AA, 0x47BA, 0xA1, 0x00, 0xF2, 0x4E, 0x7D, 0x0B, 0xD9, 0x75);
OSTREL_IID(IID_IFileCollection, 0x2EF85075, 0x1F12, 0x4A30, 0x80, 0x1D, 0x92, 0x7A, 0xB1, 0xC7,
           0x6A, 0x87);
OSTREL_IID(IID_IFolder, 0x00369A9D, 0x612B, 0x474F, 0x96, 0x2D, 0x28, 0xF9, 0x8E, 0xE1, 0xAD, 0x10);
OSTREL_IID(IID_IFolderCollection, 0x090AEEA4, 0xC6CE, 0x4C5E, 0xB9, 0xE8, 0x74, 0x76, 0xAC, 0x2B,
           0xEA, 0x4B);

namespace ostrel::scripting {

// The interfaces refer to each other in a circle: IDrive returns an IFolder and IFolder returns an
// IDrive. Pointers to incomplete types are enough for that.
struct IDrive;
struct IFile;
struct IFolder;
struct IFileCollection;
struct IFolderCollection;

// The values of the library's enums.
enum IOMode : LONG { ForReading = 1, ForWriting = 2, ForAppending = 8 };
// TristateTrue equals VARIANT_TRUE (-1), so a script's True converted to LONG arrives as
// TristateTrue. TristateUseDefault is nonzero too, so a plain truth test can't tell the two apart.
enum Tristate : LONG { TristateUseDefault = -2, TristateTrue = -1, TristateFalse = 0 };
enum SpecialFolderConst : LONG { WindowsFolder = 0, SystemFolder = 1, TemporaryFolder = 2 };
// These are consecutive numbers, not bits: compare them with ==, since Remote (3) would also pass
// a bit test for Removable (1).
enum DriveTypeConst : LONG {
  UnknownType = 0,
  Removable = 1,
  Fixed = 2,
  Remote = 3,
  CDRom = 4,
  RamDisk = 5
};
// The values after Normal are single bits that add up: a read-only file with the archive bit gives
// 1 + 32 = 33. Normal has no bit, so test for it with == 0; masking with it always gives 0.
enum FileAttribute : LONG {
  Normal = 0,
  ReadOnly = 1,
  Hidden = 2,
  System = 4,
  Volume = 8,
  Directory = 16,
  Archive = 32,
  Alias = 64,
  Compressed = 128
};
// The values coincide with the POSIX descriptor numbers 0, 1 and 2.
enum StandardStreamTypes : LONG { StdIn = 0, StdOut = 1, StdErr = 2 };

struct IDrive : IDispatch {
  // A reference to the global identifier, so generic code can get it from the interface type
  // alone.
  static constexpr const IID& iid = IID_IDrive;
  // By COM's convention the caller owns a BSTR received through a pointer and frees it with
  // SysFreeString; a BSTR passed in by value stays the caller's.
  virtual HRESULT get_Path(BSTR* path) = 0;  // the default member
  virtual HRESULT get_DriveLetter(BSTR* letter) = 0;
  virtual HRESULT get_ShareName(BSTR* share) = 0;
  virtual HRESULT get_DriveType(LONG* type) = 0;  // DriveTypeConst
  virtual HRESULT get_RootFolder(IFolder** folder) = 0;
  // Byte counts travel in a VARIANT because a LONG ends at 2,147,483,647, one byte short of 2 GiB.
  virtual HRESULT get_AvailableSpace(VARIANT* bytes) = 0;
  virtual HRESULT get_FreeSpace(VARIANT* bytes) = 0;
  virtual HRESULT get_TotalSize(VARIANT* bytes) = 0;
  virtual HRESULT get_VolumeName(BSTR* name) = 0;
  virtual HRESULT put_VolumeName(BSTR name) = 0;
  virtual HRESULT get_FileSystem(BSTR* type) = 0;
  // LONG is signed, so a serial with its top bit set reads as negative: 0xFFFFFFFF comes out as
  // -1.
  virtual HRESULT get_SerialNumber(LONG* serial) = 0;
  virtual HRESULT get_IsReady(VARIANT_BOOL* ready) = 0;

 protected:
  // Protected, so nobody can delete an object through an interface pointer; its life ends through
  // Release. Not virtual, so it adds no slot to the table.
  ~IDrive() = default;
};

struct IDriveCollection : IDispatch {
  static constexpr const IID& iid = IID_IDriveCollection;
  virtual HRESULT get_Item(VARIANT key, IDrive** drive) = 0;  // the default member
  // The double underscore is get_ followed by the member name _NewEnum. For Each fetches this
  // member and queries the result for IEnumVARIANT.
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;    // restricted
  virtual HRESULT get_Count(LONG* count) = 0;

 protected:
  ~IDriveCollection() = default;
};

struct IFile : IDispatch {
  static constexpr const IID& iid = IID_IFile;
  virtual HRESULT get_Path(BSTR* path) = 0;  // the default member
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_ShortPath(BSTR* path) = 0;
  virtual HRESULT get_ShortName(BSTR* name) = 0;
  virtual HRESULT get_Drive(IDrive** drive) = 0;
  virtual HRESULT get_ParentFolder(IFolder** folder) = 0;
  virtual HRESULT get_Attributes(LONG* attributes) = 0;  // FileAttribute
  // There is no mask for the bits to change, so to alter one, read the value first and write it
  // back whole: clearing ReadOnly in 33 means passing 32.
  virtual HRESULT put_Attributes(LONG attributes) = 0;
  // A DATE counts days from 30 December 1899 with the time as the fraction: 2.25 is 1 January
  // 1900, 06:00.
  virtual HRESULT get_DateCreated(DATE* date) = 0;
  virtual HRESULT get_DateLastModified(DATE* date) = 0;
  virtual HRESULT get_DateLastAccessed(DATE* date) = 0;
  virtual HRESULT get_Size(VARIANT* size) = 0;
  virtual HRESULT get_Type(BSTR* type) = 0;
  virtual HRESULT Delete(VARIANT_BOOL force) = 0;                      // force = False
  virtual HRESULT Copy(BSTR destination, VARIANT_BOOL overwrite) = 0;  // overwrite = True
  // Unlike Copy, this has no overwrite parameter, so a caller can't ask for replacement.
  virtual HRESULT Move(BSTR destination) = 0;
  // iomode = ForReading, format = TristateFalse
  virtual HRESULT OpenAsTextStream(LONG iomode, LONG format, ITextStream** stream) = 0;

 protected:
  ~IFile() = default;
};

struct IFileCollection : IDispatch {
  static constexpr const IID& iid = IID_IFileCollection;
  virtual HRESULT get_Item(VARIANT key, IFile** file) = 0;  // the default member
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;  // restricted
  virtual HRESULT get_Count(LONG* count) = 0;

 protected:
  ~IFileCollection() = default;
};

// The first twelve members match IFile's in order, then the tables part: the next slot is get_Type
// here but get_Size there. The two are unrelated types, so never cast one to the other.
struct IFolder : IDispatch {
  static constexpr const IID& iid = IID_IFolder;
  virtual HRESULT get_Path(BSTR* path) = 0;  // the default member
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_ShortPath(BSTR* path) = 0;
  virtual HRESULT get_ShortName(BSTR* name) = 0;
  virtual HRESULT get_Drive(IDrive** drive) = 0;
  virtual HRESULT get_ParentFolder(IFolder** folder) = 0;
  virtual HRESULT get_Attributes(LONG* attributes) = 0;  // FileAttribute
  virtual HRESULT put_Attributes(LONG attributes) = 0;
  virtual HRESULT get_DateCreated(DATE* date) = 0;
  virtual HRESULT get_DateLastModified(DATE* date) = 0;
  virtual HRESULT get_DateLastAccessed(DATE* date) = 0;
  virtual HRESULT get_Type(BSTR* type) = 0;
  virtual HRESULT Delete(VARIANT_BOOL force) = 0;                      // force = False
  virtual HRESULT Copy(BSTR destination, VARIANT_BOOL overwrite) = 0;  // overwrite = True
  virtual HRESULT Move(BSTR destination) = 0;
  virtual HRESULT get_IsRootFolder(VARIANT_BOOL* root) = 0;
  // folder_size walks the whole subtree for this total, so the cost grows with the tree. It adds
  // st_size for each name that isn't a folder, without following links or spotting hard links: two
  // names of one 10-byte file count as 20.
  virtual HRESULT get_Size(VARIANT* size) = 0;
  virtual HRESULT get_SubFolders(IFolderCollection** folders) = 0;
  virtual HRESULT get_Files(IFileCollection** files) = 0;
  // overwrite = True, unicode = False
  virtual HRESULT CreateTextFile(BSTR filename, VARIANT_BOOL overwrite, VARIANT_BOOL unicode,
                                 ITextStream** stream) = 0;

 protected:
  ~IFolder() = default;
};

struct IFolderCollection : IDispatch {
  static constexpr const IID& iid = IID_IFolderCollection;
  // Add takes the first slot after IDispatch, which get_Item holds in the other two collections,
  // so the three tables aren't interchangeable.
  virtual HRESULT Add(BSTR name, IFolder** folder) = 0;
  virtual HRESULT get_Item(VARIANT key, IFolder** folder) = 0;  // the default member
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;      // restricted
  virtual HRESULT get_Count(LONG* count) = 0;

 protected:
  ~IFolderCollection() = default;
};

// The service object's default interface.
struct IFileSystem3 : IDispatch {
  static constexpr const IID& iid = IID_IFileSystem3;
  virtual HRESULT get_Drives(IDriveCollection** drives) = 0;
  virtual HRESULT BuildPath(BSTR path, BSTR name, BSTR* result) = 0;
  virtual HRESULT GetDriveName(BSTR path, BSTR* result) = 0;
  virtual HRESULT GetParentFolderName(BSTR path, BSTR* result) = 0;
  virtual HRESULT GetFileName(BSTR pathspec, BSTR* result) = 0;
  virtual HRESULT GetBaseName(BSTR path, BSTR* result) = 0;
  virtual HRESULT GetExtensionName(BSTR path, BSTR* result) = 0;
  virtual HRESULT GetAbsolutePathName(BSTR pathspec, BSTR* result) = 0;
  virtual HRESULT GetTempName(BSTR* result) = 0;
  // The answer is in `exists`, not in the HRESULT: a successful call can still report
  // VARIANT_FALSE.
  virtual HRESULT DriveExists(BSTR drivespec, VARIANT_BOOL* exists) = 0;
  virtual HRESULT FileExists(BSTR filespec, VARIANT_BOOL* exists) = 0;
  virtual HRESULT FolderExists(BSTR folderspec, VARIANT_BOOL* exists) = 0;
  virtual HRESULT GetDrive(BSTR drivespec, IDrive** drive) = 0;
  virtual HRESULT GetFile(BSTR filespec, IFile** file) = 0;
  virtual HRESULT GetFolder(BSTR folderspec, IFolder** folder) = 0;
  // A plain LONG lets values outside the enum through, so the implementation has to handle numbers
  // other than 0, 1 and 2.
  virtual HRESULT GetSpecialFolder(LONG folderspec, IFolder** folder) = 0;  // SpecialFolderConst
  virtual HRESULT DeleteFile(BSTR filespec, VARIANT_BOOL force) = 0;        // force = False
  virtual HRESULT DeleteFolder(BSTR folderspec, VARIANT_BOOL force) = 0;    // force = False
  virtual HRESULT MoveFile(BSTR source, BSTR destination) = 0;
  virtual HRESULT MoveFolder(BSTR source, BSTR destination) = 0;
  // overwrite = True
  virtual HRESULT CopyFile(BSTR source, BSTR destination, VARIANT_BOOL overwrite) = 0;
  virtual HRESULT CopyFolder(BSTR source, BSTR destination, VARIANT_BOOL overwrite) = 0;
  virtual HRESULT CreateFolder(BSTR foldername, IFolder** folder) = 0;
  // overwrite = True, unicode = False
  virtual HRESULT CreateTextFile(BSTR filename, VARIANT_BOOL overwrite, VARIANT_BOOL unicode,
                                 ITextStream** stream) = 0;
  // iomode = ForReading, create = False, format = TristateFalse
  virtual HRESULT OpenTextFile(BSTR filename, LONG iomode, VARIANT_BOOL create, LONG format,
                               ITextStream** stream) = 0;
  // unicode = False
  virtual HRESULT GetStandardStream(LONG type, VARIANT_BOOL unicode, ITextStream** stream) = 0;
  virtual HRESULT GetFileVersion(BSTR pathspec, BSTR* version) = 0;

 protected:
  ~IFileSystem3() = default;
};

}  // namespace ostrel::scripting
