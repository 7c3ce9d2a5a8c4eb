// The objects the service hands out: files, folders, drives and the two collections.
#pragma once

#include <memory>
#include <string_view>

#include "items/item_anchor.h"
#include "objects/dual_object.h"
#include "objects/object.h"
#include "ostrel/fs/file_system.h"
#include "paths/held_folders.h"
#include "walks/tree_walk.h"

namespace ostrel::scripting {

// A drive, a file and a folder answer the control's interface and the dual one for scripts;
// the members that scripts alone call are in objects/.
class Drive final : public DualObject<fs::IDrive, IDrive, ScriptingType::kDrive> {
 public:
  explicit Drive(char letter) : letter_(letter) {}
  HRESULT get_Path(BSTR* path) override;
  HRESULT get_DriveLetter(BSTR* letter) override;
  HRESULT get_ShareName(BSTR* share) override;
  HRESULT get_DriveType(LONG* type) override;
  HRESULT get_RootFolder(scripting::IFolder** folder) override;
  HRESULT get_AvailableSpace(VARIANT* bytes) override;
  HRESULT get_FreeSpace(VARIANT* bytes) override;
  HRESULT get_TotalSize(VARIANT* bytes) override;
  HRESULT get_VolumeName(BSTR* name) override;
  HRESULT put_VolumeName(BSTR name) override;
  HRESULT get_FileSystem(BSTR* type) override;
  HRESULT get_SerialNumber(LONG* serial) override;
  HRESULT get_IsReady(VARIANT_BOOL* ready) override;

 private:
  std::u16string traced_subject() const override;
  char letter_;
};

// A File reaches its place through a shared ItemAnchor, where a Folder holds its Location by
// value. Two File objects built on the same anchor therefore read the same place through where().
class File final : public DualObject<fs::IFile, IFile, ScriptingType::kFile> {
 public:
  explicit File(Location where) : anchor_(anchor_for(std::move(where))) {}
  // Shares an anchor that already exists, such as one from anchor_handed_out. That function can
  // return null, and where() dereferences the anchor without a test, so check for null before
  // coming here.
  explicit File(std::shared_ptr<ItemAnchor> anchor) : anchor_(std::move(anchor)) {}
  // The storage of File objects is recycled per thread (item_objects.cpp).
  static void* operator new(size_t size);
  // Must stay paired with the operator new above, as a block has to go back to the allocator it
  // came from. The class is final, so no larger derived object can come through this pair.
  static void operator delete(void* block, size_t size);
  HRESULT get_Path(BSTR* path) override;
  // The control's overload. Its twin further down differs in the interface of the out parameter
  // alone, so the type of the argument picks the one that runs.
  HRESULT get_Drive(fs::IDrive** drive) override;
  HRESULT get_Attributes(LONG* attributes) override;
  HRESULT put_Attributes(LONG attributes) override;
  HRESULT get_DateCreated(DATE* date) override;
  HRESULT get_DateLastModified(DATE* date) override;
  HRESULT get_DateLastAccessed(DATE* date) override;
  HRESULT get_Size(VARIANT* size) override;
  HRESULT get_Type(BSTR* type) override;

  HRESULT get_Name(BSTR* name) override;
  HRESULT put_Name(BSTR name) override;
  HRESULT get_ShortPath(BSTR* path) override;
  HRESULT get_ShortName(BSTR* name) override;
  HRESULT get_Drive(scripting::IDrive** drive) override;
  HRESULT get_ParentFolder(scripting::IFolder** folder) override;
  HRESULT Delete(VARIANT_BOOL force) override;
  HRESULT Copy(BSTR destination, VARIANT_BOOL overwrite) override;
  HRESULT Move(BSTR destination) override;
  HRESULT OpenAsTextStream(LONG iomode, LONG format, ITextStream** stream) override;

 private:
  std::u16string traced_subject() const override;
  // The reference points into the anchor, so it holds good only while that anchor lives; copy the
  // Location before replacing anchor_.
  const Location& where() const { return anchor_->where(); }
  std::shared_ptr<ItemAnchor> anchor_;
};

class Folder final : public DualObject<fs::IFolder, IFolder, ScriptingType::kFolder> {
 public:
  explicit Folder(Location where) : where_(std::move(where)) {}
  HRESULT get_Path(BSTR* path) override;
  HRESULT get_Drive(fs::IDrive** drive) override;
  HRESULT get_Attributes(LONG* attributes) override;
  HRESULT get_DateCreated(DATE* date) override;
  HRESULT get_DateLastAccessed(DATE* date) override;
  HRESULT get_Type(BSTR* type) override;
  HRESULT get_IsRootFolder(VARIANT_BOOL* root) override;
  HRESULT get_Size(VARIANT* size) override;
  HRESULT get_SubFolders(fs::IFolderCollection** folders) override;
  HRESULT get_Files(fs::IFileCollection** files) override;

  HRESULT get_Name(BSTR* name) override;
  HRESULT put_Name(BSTR name) override;
  HRESULT get_ShortPath(BSTR* path) override;
  HRESULT get_ShortName(BSTR* name) override;
  HRESULT get_Drive(scripting::IDrive** drive) override;
  HRESULT get_ParentFolder(scripting::IFolder** folder) override;
  HRESULT put_Attributes(LONG attributes) override;
  HRESULT get_DateLastModified(DATE* date) override;
  HRESULT Delete(VARIANT_BOOL force) override;
  HRESULT Copy(BSTR destination, VARIANT_BOOL overwrite) override;
  HRESULT Move(BSTR destination) override;
  // Hands out the scripts' collection type; the overload for the control takes
  // fs::IFolderCollection, the interface that FolderCollection implements.
  HRESULT get_SubFolders(scripting::IFolderCollection** folders) override;
  HRESULT get_Files(scripting::IFileCollection** files) override;
  HRESULT CreateTextFile(BSTR filename, VARIANT_BOOL overwrite, VARIANT_BOOL unicode,
                         ITextStream** stream) override;
  // Public here, while File keeps its own private. The reference is into this object and ends with
  // it, so a caller that may release the Folder first needs a copy.
  const Location& where() const { return where_; }

 private:
  std::u16string traced_subject() const override;
  Location where_;
};

// A snapshot of one kind of entry of a held folder; items are made when asked for.
class Snapshot {
 public:
  enum Kind { kFiles, kFolders };
  // Call it inside a guarded body, where com::boundary turns a ComError into the method's status;
  // guarded itself is noexcept.
  Snapshot(std::shared_ptr<DirHandle> folder, Kind kind);  // throws
  size_t size() const { return entries_.size(); }
  Location item(size_t index) const;
  std::string folder_path() const { return folder_->path(); }

 private:
  // Shared ownership keeps the folder's handle alive for as long as the snapshot, even after the
  // Folder object it was taken from is released.
  std::shared_ptr<DirHandle> folder_;
  EntryList entries_;
};

class FileCollection final : public Object<fs::IFileCollection> {
 public:
  // The snapshot is finished before this runs, so a listing that throws leaves no half-made
  // collection. Its kind is not tested here: pass one taken with kFiles, as the items go out as
  // fs::IFile.
  explicit FileCollection(Snapshot snapshot) : snapshot_(std::move(snapshot)) {}
  HRESULT get_Count(LONG* count) override;
  HRESULT get_Item(LONG index, fs::IFile** file) override;

 private:
  std::u16string traced_subject() const override;
  Snapshot snapshot_;
};

class FolderCollection final : public Object<fs::IFolderCollection> {
 public:
  // Needs a snapshot taken with kFolders, as its items go out as fs::IFolder; the kind is not
  // tested here either.
  explicit FolderCollection(Snapshot snapshot) : snapshot_(std::move(snapshot)) {}
  HRESULT get_Count(LONG* count) override;
  HRESULT get_Item(LONG index, fs::IFolder** folder) override;

 private:
  std::u16string traced_subject() const override;
  Snapshot snapshot_;
};

// The place of the File object whose Path was just handed out as `text` on this thread, within
// the current stretch (stretch.h); null otherwise.
std::shared_ptr<ItemAnchor> anchor_handed_out(std::u16string_view text);

// Size as the service reports it: a Long up to 2^31-1, else a Double.
void size_variant(uint64_t bytes, VARIANT* out);

}  // namespace ostrel::scripting
