// The control Quorvane: one file and one folder, named by six path properties, inspected and
// changed through the file-system service.
//
// Members are plain C++ here: a failing step throws ComError, and the automation layer turns
// that into the member's status and error info. Each member's body lives with its subsystem
// (the slices queries/ and operations/ beside this file); this file declares the whole class.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/variant.h"
#include "ostrel/forms/control_side.h"
#include "ostrel/forms/timer.h"
#include "ostrel/fs/file_system.h"

namespace ostrel::control {
// The rows of the attribute members' steps: control/operations/attribute_flags.h.
enum AttributeMember : uint8_t;
}  // namespace ostrel::control

namespace ostrel::control {

using com::Bstr;
using com::ComPtr;
using com::Variant;

class Quorvane : public forms::ControlSide {
 public:
  // The path properties: get hands out a copy; put stores a copy, then gives the change notice.
  Bstr get_FolderName() const { return FolderName; }
  void put_FolderName(BSTR vNew_FolderName);
  Bstr get_FileName() const { return FileName; }
  void put_FileName(BSTR vNew_FileName);
  Bstr get_FileCopyReceiver() const { return FileCopyReceiver; }
  void put_FileCopyReceiver(BSTR vNew_FileCopyReceiver);
  Bstr get_FolderCopyReceiver() const { return FolderCopyReceiver; }
  void put_FolderCopyReceiver(BSTR vNew_FolderCopyReceiver);
  Bstr get_FileMoveReceiver() const { return FileMoveReceiver; }
  void put_FileMoveReceiver(BSTR vNew_FileMoveReceiver);
  Bstr get_FolderMoveReceiver() const { return FolderMoveReceiver; }
  void put_FolderMoveReceiver(BSTR vNew_FolderMoveReceiver);

  // File identity, size and dates
  Variant ShowSizeFile();
  Variant FileBt();
  Variant FileType();
  Variant FName();
  Variant DriveFile();
  Variant DataCreated();
  Variant DataLastAccessed();
  Variant DateLastModified();
  // File attributes
  Variant FileAttributesNumber();
  Variant FileAttributesName();
  // Folder queries
  Variant ShowSizeFolder();
  Variant FolderType();
  Variant FolderAttributes();
  Variant FolderBt();
  Variant FolderDateCreated();
  Variant FolderDateLastAccessed();
  Variant DriveFolder();
  // Existence
  Variant FileExist();
  Variant FolderExist();
  // Attribute changes
  Variant DelAttributesAll();
  Variant InstallAttributesArchive();
  Variant InstallAttributesReadonly();
  Variant InstallAttributesHidden();
  Variant InstallAttributesSystem();
  Variant DelAttributesArchive();
  Variant DelAttributesReadonly();
  Variant DelAttributesHidden();
  Variant DelAttributesSystem();
  // Deletion, copy and move
  Variant DelFile();
  Variant DelFolder();
  void FileCopy();
  void FolderCopy();
  void FileMove();
  void FolderMove();

  // Access to the fields and internal routines for the shared test support, which defines
  // it; the control itself never uses it.
  struct Inspect;

 protected:
  Quorvane();
  ~Quorvane() override;  // releases FileService, CurrentFile and CurrentFolder

  // Container events
  void Resize() override;
  void ReadProperties(forms::PropertyBag& bag) override;
  void WriteProperties(forms::PropertyBag& bag) override;

 private:
  // Access to the service: every call on the service object goes through service(), which
  // first creates one from the class identifier when FileService holds none.
  fs::IFileSystem& service();
  // A fresh object from the ProgID replaces FileService; the old one is released only once the
  // new one is stored, and kept when the creation fails.
  void RenewFileService();

  void OpenFileObject();
  void OpenFolderObject();

  // Attribute steps on CurrentFile (each read and write goes through the handle afresh).
  void SetFlag(LONG flag);
  void ClearFlag(LONG flag);
  void RunFlagSteps(control::AttributeMember member);  // its rows of the steps table
  void ClearProtectiveFlags();
  // An attribute member: the existence test, the open, the member's steps; all unguarded.
  Variant ChangeFlagsUnguarded(control::AttributeMember member);

  // The tree clear and the deferred removal of the folders it emptied.
  ComPtr<fs::IFolderCollection> ClearFolderTree(const Bstr& path);
  void Timer1_Timer();
  struct ClearLevel;  // one folder of a clear whose subfolders are under work
  ClearLevel OpenClearLevel(const Bstr& path);
  void ClearLevelFiles(fs::IFileCollection& files);
  struct EmptiedFolder {
    Bstr path;
    // The subfolders of the root, as its clear took them: while this lives, the service
    // reaches the folder that the clear emptied by its path, or nothing.
    ComPtr<fs::IFolderCollection> held;
  };
  void RecordEmptiedFolder(const Bstr& path, ComPtr<fs::IFolderCollection> held);
  void RemoveIfStillEmpty(const EmptiedFolder& folder);

  // Fields, in this order.
  ComPtr<fs::IFileSystem> FileService;
  Bstr FileName;
  Bstr FolderName;
  Bstr FileCopyReceiver;
  Bstr FolderCopyReceiver;
  Bstr FileMoveReceiver;
  Bstr FolderMoveReceiver;
  ComPtr<fs::IFile> CurrentFile;
  ComPtr<fs::IFolder> CurrentFolder;

  forms::Timer Timer1;  // disarmed, Interval 1000
  // Folders whose outermost clear completed and that the tick is to remove.
  std::vector<EmptiedFolder> emptied_folders_;
};

}  // namespace ostrel::control
