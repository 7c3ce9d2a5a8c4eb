// The members of File and Folder that scripts call beyond the control's.
#include <sys/stat.h>

#include "calls/member_arguments.h"
#include "calls/stretch.h"
#include "items/place.h"
#include "objects/collections.h"
#include "objects/item_objects.h"
#include "objects/moves.h"
#include "operations/destination_folder.h"
#include "operations/operations.h"
#include "ostrel/com/bstr.h"
#include "paths/name_text.h"
#include "paths/paths.h"
#include "paths/root_folders.h"

namespace ostrel::scripting {
namespace {

// The conversion runs from the bytes on disk to UTF-16. Both put_Name methods compare against this
// same result, so a name read from get_Name and written back counts as unchanged.
std::u16string name_of(const Location& where) {
  return bytes_to_utf16(where.name());
}

// The pointer is checked before it is written, then cleared, so a failed lookup leaves the caller
// with null. The new object's first reference goes out through dual(); nothing here releases it.
void get_dual_drive(const Location& where, scripting::IDrive** drive) {
  require(drive);
  *drive = nullptr;
  auto mapping = drive_of(where.path(), current_drive_table());
  if (!mapping) fail(CTL_E_PATHNOTFOUND);  // under no mapped drive: it has none
  *drive = (new Drive(mapping->letter))->dual();
}

// The folder that holds the item; none (Nothing) for a root.
void get_parent(const Location& where, scripting::IFolder** folder) {
  require(folder);
  *folder = nullptr;
  if (where.path() == "/") return;
  // A folder that a drive is mapped to is a root too. With a drive on /srv/data, asking at
  // /srv/data succeeds with null, while /srv/data/a differs from the drive's dir and goes on to
  // its parent.
  if (const DriveMapping* drive = drive_of(where.path(), current_drive_table());
      drive && drive->dir == where.path())
    return;
  Location parent = reach_place(where.path(), kParent).where;
  *folder = (new Folder(std::move(parent)))->dual();
}

// Reads the status anew at each call, because the item may have gone or been replaced by the other
// kind since the object was made. Delete and Move pass the returned status on, so the operation
// works from the one that was checked.
ItemStatus checked_status(const Location& where, ItemKind kind) {
  ItemStatus status = status_of(where, kind);
  const bool right = kind == ItemKind::kFile ? is_file_like(status.st) : is_folder(status.st);
  if (!right) fail(kind == ItemKind::kFile ? CTL_E_FILENOTFOUND : CTL_E_PATHNOTFOUND);
  return status;
}

}  // namespace

HRESULT File::get_Name(BSTR* name) {
  return guarded([&] { put_text(name_of(where()), name); });
}

HRESULT File::put_Name(BSTR name) {
  return guarded(traced(name), [&] {
    EndsStretches changes;
    // The comparison is exact, so a change of case alone, "a.txt" to "A.txt", still goes to
    // rename_item.
    if (text_of(name) == name_of(where())) return;
    // Assigned only once the rename has returned: if it fails, this object still names the old
    // place.
    anchor_ = anchor_for(rename_item(where(), ItemKind::kFile, text_of(name)));
  });
}

HRESULT File::get_ShortPath(BSTR* path) {
  return get_Path(path);  // Linux has no short names
}

HRESULT File::get_ShortName(BSTR* name) {
  return get_Name(name);
}

HRESULT File::get_Drive(scripting::IDrive** drive) {
  return guarded([&] { get_dual_drive(where(), drive); });
}

HRESULT File::get_ParentFolder(scripting::IFolder** folder) {
  return guarded([&] { get_parent(where(), folder); });
}

HRESULT File::Delete(VARIANT_BOOL force) {
  return guarded(traced(force != VARIANT_FALSE ? 1 : 0), [&] {
    EndsStretches changes;
    // Checked before the anchor is released, so a wrong kind fails with the anchor untouched.
    ItemStatus status = checked_status(where(), ItemKind::kFile);
    anchor_->release();  // nothing keeps the removed file's data alive
    delete_file(where(), status, force != VARIANT_FALSE);
  });
}

HRESULT File::Copy(BSTR destination, VARIANT_BOOL overwrite) {
  return guarded(traced(destination, "overwrite", overwrite), [&] {
    EndsStretches changes;
    // Called for its check alone: a source that is no longer a file fails before the destination
    // is worked out.
    checked_status(where(), ItemKind::kFile);
    copy_file(where(), destination_path(text_of(destination), where().name()),
              overwrite != VARIANT_FALSE);
  });
}

HRESULT File::Move(BSTR destination) {
  return guarded(traced(destination), [&] {
    EndsStretches changes;
    ItemStatus status = checked_status(where(), ItemKind::kFile);
    // Worked out while where() still gives the old name, and kept so that the move and the lookup
    // after it use the same path.
    const std::string to = destination_path(text_of(destination), where().name());
    move_file(where(), status, to);
    // The object follows the file, so later members act on the new place.
    anchor_ = anchor_for(reach_place(to).where);
  });
}

HRESULT File::OpenAsTextStream(LONG iomode, LONG format, ITextStream** stream) {
  return guarded(traced(iomode), [&] {
    require(stream);
    *stream = nullptr;
    // Comes after the pointer check, so a call with a null stream fails before this is set up.
    EndsStretches changes;
    *stream = open_as_text_stream(where(), iomode, format).detach();
  });
}

HRESULT Folder::get_Name(BSTR* name) {
  return guarded([&] { put_text(name_of(where_), name); });
}

HRESULT Folder::put_Name(BSTR name) {
  return guarded(traced(name), [&] {
    EndsStretches changes;
    if (text_of(name) == name_of(where_)) return;
    where_ = rename_item(where_, ItemKind::kFolder, text_of(name));
  });
}

HRESULT Folder::get_ShortPath(BSTR* path) {
  return get_Path(path);
}

HRESULT Folder::get_ShortName(BSTR* name) {
  return get_Name(name);
}

HRESULT Folder::get_Drive(scripting::IDrive** drive) {
  return guarded([&] { get_dual_drive(where_, drive); });
}

HRESULT Folder::get_ParentFolder(scripting::IFolder** folder) {
  return guarded([&] { get_parent(where_, folder); });
}

HRESULT Folder::put_Attributes(LONG attributes) {
  return guarded(traced(attributes), [&] {
    EndsStretches changes;
    // Attributes change neither names nor places, so path texts kept for the path stretch still
    // hold.
    changes.keeps_paths();
    write_attributes(where_, ItemKind::kFolder, attributes);
  });
}

// Only whole seconds are passed on: a change at 12:00:00.9 reads as 12:00:00.
HRESULT Folder::get_DateLastModified(DATE* date) {
  return guarded([&] {
    require(date);
    *date = automation_date(stat_item(where_, ItemKind::kFolder).stx_mtime.tv_sec);
  });
}

HRESULT Folder::Delete(VARIANT_BOOL force) {
  return guarded(traced(force != VARIANT_FALSE ? 1 : 0), [&] {
    EndsStretches changes;
    delete_folder(where_, checked_status(where_, ItemKind::kFolder), force != VARIANT_FALSE);
  });
}

HRESULT Folder::Copy(BSTR destination, VARIANT_BOOL overwrite) {
  return guarded(traced(destination, "overwrite", overwrite), [&] {
    EndsStretches changes;
    checked_status(where_, ItemKind::kFolder);
    copy_folder(where_, destination_path(text_of(destination), where_.name()),
                overwrite != VARIANT_FALSE);
  });
}

HRESULT Folder::Move(BSTR destination) {
  return guarded(traced(destination), [&] {
    EndsStretches changes;
    ItemStatus status = checked_status(where_, ItemKind::kFolder);
    const std::string to = destination_path(text_of(destination), where_.name());
    move_folder(where_, status, to);
    // Replaced only after move_folder returns; a failed move leaves the old place in where_.
    where_ = reach_place(to).where;
  });
}

HRESULT Folder::get_SubFolders(scripting::IFolderCollection** folders) {
  return guarded([&] {
    // Checked and cleared before the folder is held, so a failure there leaves the caller with
    // null.
    require(folders);
    *folders = nullptr;
    *folders = new ScriptFolders(hold_folder(where_));
  });
}

HRESULT Folder::get_Files(scripting::IFileCollection** files) {
  return guarded([&] {
    require(files);
    *files = nullptr;
    *files = new ScriptFiles(hold_folder(where_));
  });
}

// Both flags count as true for any nonzero value, 1 as well as VARIANT_TRUE (-1). The name is
// resolved against where_ by create_text_file_in, and detach() passes the stream's reference to
// the caller.
HRESULT Folder::CreateTextFile(BSTR filename, VARIANT_BOOL overwrite, VARIANT_BOOL unicode,
                               ITextStream** stream) {
  return guarded(traced(filename, "overwrite", overwrite), [&] {
    require(stream);
    *stream = nullptr;
    EndsStretches changes;
    *stream = create_text_file_in(where_, text_of(filename), overwrite != VARIANT_FALSE,
                                  unicode != VARIANT_FALSE)
                  .detach();
  });
}

}  // namespace ostrel::scripting
