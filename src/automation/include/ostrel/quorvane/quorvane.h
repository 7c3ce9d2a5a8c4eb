// _Quorvane: the automation interface of the control Quorvane, for programs that call it
// through its function table. It is dual: the same members are reachable by name and dispatch
// identifier through IDispatch.
//
// Every function returns a status; a failure leaves its description in the thread's error
// info. Gets hand out a new String that the caller frees; methods hand out a Variant that the
// caller clears.
//
// Failures. Every function returns E_POINTER for a null out parameter and E_OUTOFMEMORY when
// memory runs out. A member that reaches the file-system service returns
// CTL_E_CANTCREATEOBJECT (429) when the service cannot be made, and otherwise the service's
// own code and description for the first service call that fails (the codes, and when each
// is given, are listed in ostrel/fs/file_system.h): CTL_E_FILENOTFOUND (53),
// CTL_E_PATHNOTFOUND (76), CTL_E_PERMISSIONDENIED (70), CTL_E_FILEALREADYEXISTS (58),
// CTL_E_DISKFULL (61), CTL_E_BADFILENAMEORNUMBER (52), CTL_E_PATHFILEACCESSERROR (75).
// Through IDispatch::Invoke the same failure is DISP_E_EXCEPTION with the code and text in
// EXCEPINFO. A member whose path property is empty, or whose path names nothing, is no
// failure: it returns S_OK with an Empty result (or does nothing). A failure never undoes what
// earlier steps did. Each member below says which of its steps can fail.
#pragma once

#include "ostrel/com/unknwn.h"
#include "ostrel/quorvane/identifiers.h"

struct _Quorvane : IDispatch {
  static constexpr const IID& iid = IID__Quorvane;
  // The six path properties: a put stores a copy and notifies the container; neither a get
  // nor a put fails but for E_POINTER and E_OUTOFMEMORY.
  virtual HRESULT get_FolderName(BSTR* value) = 0;  // 0x68030005
  virtual HRESULT put_FolderName(BSTR vNew_FolderName) = 0;
  virtual HRESULT get_FileName(BSTR* value) = 0;  // 0x68030004
  virtual HRESULT put_FileName(BSTR vNew_FileName) = 0;
  virtual HRESULT get_FileCopyReceiver(BSTR* value) = 0;  // 0x68030003
  virtual HRESULT put_FileCopyReceiver(BSTR vNew_FileCopyReceiver) = 0;
  virtual HRESULT get_FolderCopyReceiver(BSTR* value) = 0;  // 0x68030002
  virtual HRESULT put_FolderCopyReceiver(BSTR vNew_FolderCopyReceiver) = 0;
  virtual HRESULT get_FileMoveReceiver(BSTR* value) = 0;  // 0x68030001
  virtual HRESULT put_FileMoveReceiver(BSTR vNew_FileMoveReceiver) = 0;
  virtual HRESULT get_FolderMoveReceiver(BSTR* value) = 0;  // 0x68030000
  virtual HRESULT put_FolderMoveReceiver(BSTR vNew_FolderMoveReceiver) = 0;
  // The file queries test that FileName names a file, open it and read one value: the
  // open's and the read's failures are returned (GetFile's, then the get's), except that
  // DriveFile returns Empty when the drive cannot be read.
  virtual HRESULT ShowSizeFile(VARIANT* result) = 0;    // 0x6003000A
  virtual HRESULT ShowSizeFolder(VARIANT* result) = 0;  // 0x6003000B
  virtual HRESULT FileType(VARIANT* result) = 0;        // 0x6003000C
  // FolderType and FolderAttributes return every failure of the open and the read.
  virtual HRESULT FolderType(VARIANT* result) = 0;            // 0x6003000D
  virtual HRESULT FileAttributesNumber(VARIANT* result) = 0;  // 0x6003000E
  virtual HRESULT FileAttributesName(VARIANT* result) = 0;    // 0x6003000F
  virtual HRESULT FolderAttributes(VARIANT* result) = 0;      // 0x60030010
  virtual HRESULT FileBt(VARIANT* result) = 0;                // 0x60030011
  // FolderBt and ShowSizeFolder never fail through the service: a failing step is passed
  // over, and the result is what the steps that worked gave (Empty when none did).
  virtual HRESULT FolderBt(VARIANT* result) = 0;  // 0x60030012
  virtual HRESULT FName(VARIANT* result) = 0;     // 0x60030013
  // The existence members answer True or False; only the open of what they found can fail
  // (GetFile's or GetFolder's failures).
  virtual HRESULT FileExist(VARIANT* result) = 0;         // 0x60030014
  virtual HRESULT FolderExist(VARIANT* result) = 0;       // 0x60030015
  virtual HRESULT DataCreated(VARIANT* result) = 0;       // 0x60030016
  virtual HRESULT DataLastAccessed(VARIANT* result) = 0;  // 0x60030017
  virtual HRESULT DateLastModified(VARIANT* result) = 0;  // 0x60030018
  // The nine attribute members test, open, then read and write the file's flags: the first
  // failing read or write is returned (CTL_E_PERMISSIONDENIED for a flag the file system
  // cannot store, CTL_E_PATHFILEACCESSERROR for a file swapped meanwhile), and flags already
  // written stay.
  virtual HRESULT DelAttributesAll(VARIANT* result) = 0;           // 0x60030019
  virtual HRESULT InstallAttributesArchive(VARIANT* result) = 0;   // 0x6003001A
  virtual HRESULT InstallAttributesReadonly(VARIANT* result) = 0;  // 0x6003001B
  virtual HRESULT InstallAttributesHidden(VARIANT* result) = 0;    // 0x6003001C
  virtual HRESULT InstallAttributesSystem(VARIANT* result) = 0;    // 0x6003001D
  virtual HRESULT DelAttributesArchive(VARIANT* result) = 0;       // 0x6003001E
  virtual HRESULT DelAttributesReadonly(VARIANT* result) = 0;      // 0x6003001F
  virtual HRESULT DelAttributesHidden(VARIANT* result) = 0;        // 0x60030020
  virtual HRESULT DelAttributesSystem(VARIANT* result) = 0;        // 0x60030021
  // DelFile returns the failures of its test, its open and its flag writes; the deletion's own
  // failure is passed over, and the file stays, unprotected.
  virtual HRESULT DelFile(VARIANT* result) = 0;  // 0x60030022
  // DelFolder returns the first failure of its tree clear (what was deleted stays deleted);
  // CTL_E_PERMISSIONDENIED, before anything is touched, for "/" or a drive's root, at the top
  // or met inside the tree.
  virtual HRESULT DelFolder(VARIANT* result) = 0;  // 0x60030023
  // The copies and moves return the failures of their existence test and open; from the copy
  // on, every failure is passed over, and a move whose copy failed removes nothing.
  // FolderMove also returns CTL_E_PERMISSIONDENIED, with nothing copied or removed, for a
  // source that is "/" or a drive's root.
  virtual HRESULT FileCopy() = 0;    // 0x60030024
  virtual HRESULT FolderCopy() = 0;  // 0x60030025
  virtual HRESULT FileMove() = 0;    // 0x60030026
  virtual HRESULT FolderMove() = 0;  // 0x60030027
  // These three return the failures of the open; a failing read after it is passed over
  // and leaves the result Empty.
  virtual HRESULT FolderDateCreated(VARIANT* result) = 0;       // 0x6003002B
  virtual HRESULT FolderDateLastAccessed(VARIANT* result) = 0;  // 0x6003002C
  virtual HRESULT DriveFolder(VARIANT* result) = 0;             // 0x6003002D
  virtual HRESULT DriveFile(VARIANT* result) = 0;               // 0x6003002E (see the file queries)

 protected:
  ~_Quorvane() = default;
};
