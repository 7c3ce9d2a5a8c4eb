// _Quorvane: the automation interface of the control Quorvane, for programs that call it
// through its function table. It is dual: the same members are reachable by name and dispatch
// identifier through IDispatch.
//
// Every function returns a status; a failure leaves its description in the thread's error
// info. Gets hand out a new String that the caller frees; methods hand out a Variant that the
// caller clears.
#pragma once

#include "ostrel/com/unknwn.h"
#include "ostrel/quorvane/identifiers.h"

struct _Quorvane : IDispatch {
  static constexpr const IID& iid = IID__Quorvane;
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
  virtual HRESULT ShowSizeFile(VARIANT* result) = 0;               // 0x6003000A
  virtual HRESULT ShowSizeFolder(VARIANT* result) = 0;             // 0x6003000B
  virtual HRESULT FileType(VARIANT* result) = 0;                   // 0x6003000C
  virtual HRESULT FolderType(VARIANT* result) = 0;                 // 0x6003000D
  virtual HRESULT FileAttributesNumber(VARIANT* result) = 0;       // 0x6003000E
  virtual HRESULT FileAttributesName(VARIANT* result) = 0;         // 0x6003000F
  virtual HRESULT FolderAttributes(VARIANT* result) = 0;           // 0x60030010
  virtual HRESULT FileBt(VARIANT* result) = 0;                     // 0x60030011
  virtual HRESULT FolderBt(VARIANT* result) = 0;                   // 0x60030012
  virtual HRESULT FName(VARIANT* result) = 0;                      // 0x60030013
  virtual HRESULT FileExist(VARIANT* result) = 0;                  // 0x60030014
  virtual HRESULT FolderExist(VARIANT* result) = 0;                // 0x60030015
  virtual HRESULT DataCreated(VARIANT* result) = 0;                // 0x60030016
  virtual HRESULT DataLastAccessed(VARIANT* result) = 0;           // 0x60030017
  virtual HRESULT DateLastModified(VARIANT* result) = 0;           // 0x60030018
  virtual HRESULT DelAttributesAll(VARIANT* result) = 0;           // 0x60030019
  virtual HRESULT InstallAttributesArchive(VARIANT* result) = 0;   // 0x6003001A
  virtual HRESULT InstallAttributesReadonly(VARIANT* result) = 0;  // 0x6003001B
  virtual HRESULT InstallAttributesHidden(VARIANT* result) = 0;    // 0x6003001C
  virtual HRESULT InstallAttributesSystem(VARIANT* result) = 0;    // 0x6003001D
  virtual HRESULT DelAttributesArchive(VARIANT* result) = 0;       // 0x6003001E
  virtual HRESULT DelAttributesReadonly(VARIANT* result) = 0;      // 0x6003001F
  virtual HRESULT DelAttributesHidden(VARIANT* result) = 0;        // 0x60030020
  virtual HRESULT DelAttributesSystem(VARIANT* result) = 0;        // 0x60030021
  virtual HRESULT DelFile(VARIANT* result) = 0;                    // 0x60030022
  virtual HRESULT DelFolder(VARIANT* result) = 0;                  // 0x60030023
  virtual HRESULT FileCopy() = 0;                                  // 0x60030024
  virtual HRESULT FolderCopy() = 0;                                // 0x60030025
  virtual HRESULT FileMove() = 0;                                  // 0x60030026
  virtual HRESULT FolderMove() = 0;                                // 0x60030027
  virtual HRESULT FolderDateCreated(VARIANT* result) = 0;          // 0x6003002B
  virtual HRESULT FolderDateLastAccessed(VARIANT* result) = 0;     // 0x6003002C
  virtual HRESULT DriveFolder(VARIANT* result) = 0;                // 0x6003002D
  virtual HRESULT DriveFile(VARIANT* result) = 0;                  // 0x6003002E

 protected:
  ~_Quorvane() = default;
};
