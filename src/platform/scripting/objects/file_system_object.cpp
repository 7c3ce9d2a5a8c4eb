// The service object: Scripting.FileSystemObject.
#include "ostrel/scripting/file_system_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "calls/member_arguments.h"
#include "calls/stretch.h"
#include "items/item_anchor.h"
#include "items/item_info.h"
#include "items/place.h"
#include "objects/item_objects.h"
#include "objects/object.h"
#include "objects/script_file_system.h"
#include "operations/destination_folder.h"
#include "operations/operations.h"
#include "ostrel/com/bstr.h"
#include "ostrel/scripting/test_hooks.h"
#include "paths/kept_identities.h"
#include "paths/paths.h"

namespace ostrel::scripting {
namespace {

// The item that `text` names, or nullopt when the text names nothing (or cannot name
// anything, or only through an unsafe transition): the existence tests answer False for
// those. A path that no longer leads to an item whose identity is kept fails instead, so that
// a run which named the item before does not go on as if it had merely gone.
std::optional<struct statx> probe(BSTR text) {
  std::optional<ItemStatus> found = reach_place(text_of(text), kExistenceTest).status;
  if (!found) return std::nullopt;
  return found->st;
}

// The item at `text`, checked to be what the caller expects, with the status that showed it.
struct ExistingItem {
  Location where;
  ItemStatus status;
};

// Fails unless the status that `text` led to shows what the caller expects.
void check_item(BSTR text, const struct statx& st, ItemKind kind) {
  if (kind == ItemKind::kFile && ends_with_separator(text_of(text))) fail(CTL_E_FILENOTFOUND);
  if (is_special(st)) fail(CTL_E_BADFILENAMEORNUMBER);
  bool right_kind = kind == ItemKind::kFile ? is_file_like(st) : is_folder(st);
  if (!right_kind) fail(kind == ItemKind::kFile ? CTL_E_FILENOTFOUND : CTL_E_PATHNOTFOUND);
}

ExistingItem checked_item(BSTR text, ItemKind kind) {
  Place place = reach_place(text_of(text), kMustExist, kind);
  check_item(text, place.status->st, kind);
  return {std::move(place.where), *place.status};
}

// The same for a file, through the anchor of its place, which the File objects made for that
// place share: a file got and then deleted is looked up by name once.
struct ExistingFile {
  std::shared_ptr<ItemAnchor> anchor;
  ItemStatus status;
  bool read_in_stretch;  // the status is the current stretch's (stretch.h)
};

ExistingFile checked_file(BSTR text) {
  auto anchor = anchor_handed_out(text_of(text));
  if (!anchor) anchor = anchor_for(reach_place(text_of(text)).where);
  const uint64_t stretch = current_stretch();
  // An anchor that nothing else holds was made for this call and has no descriptor yet.
  // Outside a stretch its read would open one for the status, an open and a close more than
  // the lookup by name, paid back only by a later read through the same anchor: a File that
  // is asked again opens it then, and DeleteFile drops it at once.
  const bool fresh = stretch == 0 && anchor.use_count() == 1;
  ItemStatus status =
      fresh ? status_of(anchor->where(), ItemKind::kFile) : anchor->status(ItemKind::kFile);
  check_kept_location(anchor->where());  // also where the place was taken as handed out
  check_item(text, status.st, ItemKind::kFile);
  return {std::move(anchor), status, stretch != 0 && current_stretch() == stretch};
}

Location existing_item(BSTR text, ItemKind kind) {
  return checked_item(text, kind).where;
}

// The service object's side for the control; FileSystemObjectOf puts the scripts' side beside
// it (objects/script_file_system.h).
class ControlFileSystem : public Object<fs::IFileSystem> {
 public:
  HRESULT FileExists(BSTR path, VARIANT_BOOL* exists) override {
    return guarded(traced(path), [&] {
      if (!exists) fail(E_POINTER);
      auto st = probe(path);
      *exists = st && is_file_like(*st) ? VARIANT_TRUE : VARIANT_FALSE;
    });
  }

  HRESULT FolderExists(BSTR path, VARIANT_BOOL* exists) override {
    return guarded(traced(path), [&] {
      if (!exists) fail(E_POINTER);
      auto st = probe(path);
      *exists = st && is_folder(*st) ? VARIANT_TRUE : VARIANT_FALSE;
    });
  }

  HRESULT GetFile(BSTR path, fs::IFile** file) override {
    return guarded(traced(path), [&] {
      if (!file) fail(E_POINTER);
      *file = nullptr;
      *file = new File(checked_file(path).anchor);
    });
  }

  HRESULT GetFolder(BSTR path, fs::IFolder** folder) override {
    return guarded(traced(path), [&] {
      if (!folder) fail(E_POINTER);
      *folder = nullptr;
      *folder = new Folder(existing_item(path, ItemKind::kFolder));
    });
  }

  HRESULT GetFileName(BSTR path, BSTR* name) override {
    return guarded(traced(path), [&] {
      if (!name) fail(E_POINTER);
      *name = com::Bstr(last_component(text_of(path))).detach();
    });
  }

  HRESULT DeleteFile(BSTR path, VARIANT_BOOL force) override {
    return guarded(traced(path, "force", force), [&] {
      EndsStretches changes;
      // The status that found the file also decides whether it is read-only.
      ExistingFile file = checked_file(path);
      if (!S_ISLNK(file.status.st.stx_mode)) changes.keeps_paths();
      // A File object still naming the place must not keep the file's data alive; and a
      // name that nothing holds open is cheaper to remove.
      file.anchor->release();
      delete_file(file.anchor->where(), file.status, force != VARIANT_FALSE, file.read_in_stretch);
    });
  }

  HRESULT DeleteFolder(BSTR path, VARIANT_BOOL force) override {
    return guarded(traced(path, "force", force), [&] {
      EndsStretches changes;
      ExistingItem folder = checked_item(path, ItemKind::kFolder);
      if (delete_folder(folder.where, folder.status, force != VARIANT_FALSE)) changes.keeps_paths();
    });
  }

  HRESULT CopyFile(BSTR source, BSTR destination, VARIANT_BOOL overwrite) override {
    return guarded(traced(source, destination, "overwrite", overwrite), [&] {
      EndsStretches changes;
      Location from = existing_item(source, ItemKind::kFile);
      KeptIdentity read = identity_at(from, ItemKind::kFile);
      copy_file(from, destination_path(text_of(destination), from.name()),
                overwrite != VARIANT_FALSE);
      copied(from, std::move(read), ItemKind::kFile);
    });
  }

  HRESULT CopyFolder(BSTR source, BSTR destination, VARIANT_BOOL overwrite) override {
    return guarded(traced(source, destination, "overwrite", overwrite), [&] {
      EndsStretches changes;
      Location from = existing_item(source, ItemKind::kFolder);
      KeptIdentity read = identity_at(from, ItemKind::kFolder);
      copy_folder(from, destination_path(text_of(destination), from.name()),
                  overwrite != VARIANT_FALSE);
      copied(from, std::move(read), ItemKind::kFolder);
    });
  }

 private:
  // A copy that succeeded keeps what it read as long as this object lives (kept_identities.h):
  // the source as it was when the copy began, and for a file as it is still now, so that a file
  // that grew or was rewritten while it was copied is not taken for the one copied.
  void copied(const Location& from, KeptIdentity read, ItemKind kind) {
    if (kind == ItemKind::kFile) {
      const KeptIdentity now = identity_at(from, kind);
      if (now.size != read.size || now.modified.tv_sec != read.modified.tv_sec ||
          now.modified.tv_nsec != read.modified.tv_nsec)
        read.changed_while_read = true;
    }
    copied_ = keep_identity(std::move(read));
    if (auto hook = Hooks().after_copy) hook(copied_->path.c_str());
  }

  std::shared_ptr<const KeptIdentity> copied_;
};

}  // namespace

HRESULT CreateFileSystem(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  auto* service = new (std::nothrow) FileSystemObjectOf<ControlFileSystem>;
  if (!service) return E_OUTOFMEMORY;
  HRESULT hr = service->QueryInterface(riid, object);
  service->Release();
  return hr;
}

TestHooks& Hooks() {
  static TestHooks hooks;
  return hooks;
}

}  // namespace ostrel::scripting
