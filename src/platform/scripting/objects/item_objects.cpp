#include "objects/item_objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "calls/descriptor.h"
#include "calls/member_arguments.h"
#include "calls/recycled_blocks.h"
#include "calls/stretch.h"
#include "calls/thread_parts.h"
#include "items/item_info.h"
#include "items/mime_types.h"
#include "operations/operations.h"
#include "ostrel/com/variant.h"
#include "paths/name_text.h"
#include "paths/paths.h"
#include "paths/root_folders.h"

namespace ostrel::scripting {
namespace {

void get_drive(const Location& where, fs::IDrive** drive) {
  require(drive);
  *drive = nullptr;
  auto mapping = drive_of(where.path(), current_drive_table());
  if (!mapping) fail(CTL_E_PATHNOTFOUND);  // not under any mapped drive: it has none
  *drive = new Drive(mapping->letter);
}

double seconds_of(const struct statx_timestamp& t) {
  return automation_date(t.tv_sec);
}

struct statx_timestamp created(const struct statx& st) {
  return (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
}

// A name on disk may hold "\", which every path text reads as a separator, so such an item's
// path would come back naming another item (up and out with "..", or through a link). It has
// no path to hand out: asking for one fails rather than lead a caller elsewhere.
std::u16string spelled_path_text(const Location& where) {
  const std::string path = where.path();  // spelled out once: it is built afresh at each ask
  if (path.find('\\') != std::string::npos) fail(CTL_E_BADFILENAMEORNUMBER);
  return display_path(path);
}

// The text of the folder whose item's path was handed out last on this thread, for the rest of
// the path stretch (the drive table holds for it, and a folder handle's path never changes):
// the items of one folder then cost the conversion of their names only. Kept only where the
// folder's text and the name joined give what the whole path gives: the folder's path is ASCII
// (no byte sequence can span the separator) and holds no "\", and no drive is mapped to a
// folder beneath it (the item's drive is the folder's).
struct FolderText {
  uint64_t path_stretch = 0;
  std::weak_ptr<DirHandle> folder;
  bool joinable = false;
  std::u16string text;  // with the separator after it
};
FolderText& folder_text_here() {
  return thread_part<FolderText, ThreadPart::kFolderText>();
}

bool joinable_folder(const std::string& dir, const std::vector<DriveMapping>& drives) {
  for (unsigned char c : dir)
    if (c >= 0x80 || c == '\\') return false;
  for (const DriveMapping& drive : drives) {
    const bool beneath = drive.dir.size() > dir.size() && drive.dir.starts_with(dir) &&
                         (dir == "/" || drive.dir[dir.size()] == '/');
    if (beneath) return false;
  }
  return true;
}

void remember_folder_text(const std::shared_ptr<DirHandle>& folder, uint64_t stretch) {
  FolderText& folder_text = folder_text_here();
  const std::string dir = folder->path();
  const std::vector<DriveMapping>& drives = current_drive_table();
  folder_text.path_stretch = stretch;
  folder_text.folder = folder;
  folder_text.joinable = joinable_folder(dir, drives);
  if (!folder_text.joinable) return;
  // display_path writes a drive's paths with "\", and a path under no drive as it is.
  const char16_t separator = drive_of(dir, drives) ? u'\\' : u'/';
  folder_text.text = display_path(dir, drives);
  if (folder_text.text.empty() || folder_text.text.back() != separator)
    folder_text.text += separator;
}

// The text of the item's path into `text`, whose storage is reused: the text of the path handed
// out last is built where it is kept. On failure `text` holds nothing of use.
void path_text_into(const Location& where, std::u16string& text) {
  FolderText& folder_text = folder_text_here();
  const std::shared_ptr<DirHandle>& folder = where.parent();
  const uint64_t stretch = folder ? current_path_stretch() : 0;
  if (stretch == 0) {
    text = spelled_path_text(where);
    return;
  }
  // The folder is alive, so a handle that shares its ownership is that very folder: compared
  // without a reference taken and dropped.
  const bool same_folder =
      !folder_text.folder.owner_before(folder) && !folder.owner_before(folder_text.folder);
  if (folder_text.path_stretch != stretch || !same_folder) remember_folder_text(folder, stretch);
  if (!folder_text.joinable) {
    text = spelled_path_text(where);
    return;
  }
  const std::string_view name = where.name();
  if (name.find('\\') != std::string_view::npos) fail(CTL_E_BADFILENAMEORNUMBER);
  text.reserve(folder_text.text.size() + name.size());
  text = folder_text.text;
  // An ASCII name is its own text; any other goes through the conversion and its escapes.
  for (unsigned char c : name)
    if (c >= 0x80) {
      text += bytes_to_utf16(name);
      return;
    }
  // Widened in place: appending the name's bytes as a range of another character type would
  // build a temporary string of them first.
  const size_t at = text.size();
  text.resize(at + name.size());
  for (size_t i = 0; i < name.size(); ++i) text[at + i] = static_cast<unsigned char>(name[i]);
}

std::u16string path_text(const Location& where) {
  std::u16string text;
  path_text_into(where, text);
  return text;
}

// The place whose Path was handed out last on this thread, in which stretch and as what
// text: GetFile and DeleteFile of that very text in the same stretch take the place as it is,
// without parsing the text back (within a stretch the drive table and the held folders stay
// as they were, so the text names that place). Only while a File object still holds the
// place: this keeps nothing alive.
struct HandedOutPath {
  uint64_t stretch = 0;
  std::u16string text;
  std::weak_ptr<ItemAnchor> anchor;
};
HandedOutPath& handed_out_here() {
  return thread_part<HandedOutPath, ThreadPart::kHandedOutPath>();
}

// The storage of the File objects let go last on this thread, for the next ones: the tree clear
// makes two per file (its item and CurrentFile) and lets two go.
using RecycledFiles = RecycledBlocks<ThreadPart::kRecycledFiles>;

// A folder's entries, listed once per stretch: the tree clear takes both collections of a
// folder one right after the other.
struct RecentListing {
  uint64_t stretch = 0;
  std::weak_ptr<DirHandle> folder;
  std::shared_ptr<const EntryList> entries;
};

std::shared_ptr<const EntryList> listing_of(const std::shared_ptr<DirHandle>& folder, int fd) {
  RecentListing& recent_listing = thread_part<RecentListing, ThreadPart::kRecentListing>();
  const uint64_t stretch = current_stretch();
  if (stretch != 0 && recent_listing.stretch == stretch && recent_listing.folder.lock() == folder)
    return recent_listing.entries;
  // A descriptor of its own: the held one is shared, and so would be its read position.
  Descriptor listing(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) fail_errno(errno, ItemKind::kFolder);
  auto entries = std::make_shared<EntryList>();
  int err = entries->read(listing.get());
  listing.reset();
  if (err) fail_errno(err, ItemKind::kFolder);
  if (stretch != 0) recent_listing = {stretch, folder, entries};
  return entries;
}

// Texts compared as bytes: the comparison of char16_t traits goes a character at a time, and
// the one of a path handed out is on the path of every GetFile and DeleteFile of the tree clear.
bool same_text(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// Whether `anchor`'s Path was the one handed out last, in this stretch. Compared by the
// anchors' shared ownership, which needs no reference taken: `anchor` is alive, so one that
// shares its ownership is that very anchor.
bool handed_out_last(const std::shared_ptr<ItemAnchor>& anchor) {
  const HandedOutPath& handed_out = handed_out_here();
  const uint64_t stretch = current_stretch();
  return stretch != 0 && handed_out.stretch == stretch && !handed_out.anchor.owner_before(anchor) &&
         !anchor.owner_before(handed_out.anchor);
}

}  // namespace

std::shared_ptr<ItemAnchor> anchor_handed_out(std::u16string_view text) {
  const HandedOutPath& handed_out = handed_out_here();
  const uint64_t stretch = current_stretch();
  if (stretch == 0 || handed_out.stretch != stretch || !same_text(handed_out.text, text))
    return nullptr;
  return handed_out.anchor.lock();
}

void size_variant(uint64_t bytes, VARIANT* out) {
  VariantInit(out);
  if (bytes <= uint64_t(std::numeric_limits<int32_t>::max())) {
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(bytes);
  } else {
    out->vt = VT_R8;
    out->dblVal = static_cast<double>(bytes);
  }
}

HRESULT Drive::get_Path(BSTR* path) {
  return guarded([&] {
    require(path);
    char16_t text[] = {static_cast<char16_t>(letter_), u':', 0};
    put_text(text, path);
  });
}

// Out of line: inlined where an object is made and let go in one function, the compiler takes
// a block from the heap let go to the heap for a block of this class's own, and warns.
[[gnu::noinline]] void* File::operator new(size_t size) {
  return RecycledFiles::take(size);
}

[[gnu::noinline]] void File::operator delete(void* block, size_t size) {
  RecycledFiles::give(block, size);
}

HRESULT File::get_Path(BSTR* path) {
  return guarded([&] {
    HandedOutPath& handed_out = handed_out_here();
    require(path);
    // Asked again for the same file in the same stretch (as the tree clear asks before GetFile
    // and again before DeleteFile), the text handed out first is the answer.
    if (handed_out_last(anchor_)) {
      put_text(handed_out.text, path);
      return;
    }
    const uint64_t stretch = current_stretch();
    if (stretch == 0) {
      put_text(path_text(where()), path);
      return;
    }
    // Built where it is kept, in the storage of the text handed out before it, which no
    // longer answers for the place it named.
    handed_out.stretch = 0;
    handed_out.anchor.reset();
    path_text_into(where(), handed_out.text);
    put_text(handed_out.text, path);
    handed_out.stretch = stretch;
    handed_out.anchor = anchor_;
  });
}

HRESULT File::get_Drive(fs::IDrive** drive) {
  return guarded([&] { get_drive(where(), drive); });
}

HRESULT File::get_Attributes(LONG* attributes) {
  return guarded([&] {
    require(attributes);
    *attributes = static_cast<LONG>(anchor_->attributes(ItemKind::kFile));
  });
}

HRESULT File::put_Attributes(LONG attributes) {
  return guarded(traced(attributes), [&] {
    EndsStretches changes;
    changes.keeps_paths();  // a link's own mode and flags are never changed
    write_attributes(where(), ItemKind::kFile, attributes);
  });
}

HRESULT File::get_DateCreated(DATE* date) {
  return guarded([&] {
    require(date);
    *date = seconds_of(created(stat_item(where(), ItemKind::kFile)));
  });
}

HRESULT File::get_DateLastModified(DATE* date) {
  return guarded([&] {
    require(date);
    *date = seconds_of(stat_item(where(), ItemKind::kFile).stx_mtime);
  });
}

HRESULT File::get_DateLastAccessed(DATE* date) {
  return guarded([&] {
    require(date);
    *date = seconds_of(stat_item(where(), ItemKind::kFile).stx_atime);
  });
}

HRESULT File::get_Size(VARIANT* size) {
  return guarded([&] {
    require(size);
    size_variant(stat_item(where(), ItemKind::kFile).stx_size, size);
  });
}

HRESULT File::get_Type(BSTR* type) {
  return guarded([&] {
    require(type);
    put_text(file_type(where().name()), type);
  });
}

HRESULT Folder::get_Path(BSTR* path) {
  return guarded([&] {
    require(path);
    put_text(path_text(where_), path);
  });
}

HRESULT Folder::get_Drive(fs::IDrive** drive) {
  return guarded([&] { get_drive(where_, drive); });
}

HRESULT Folder::get_Attributes(LONG* attributes) {
  return guarded([&] {
    require(attributes);
    *attributes = static_cast<LONG>(read_attributes(where_, ItemKind::kFolder));
  });
}

HRESULT Folder::get_DateCreated(DATE* date) {
  return guarded([&] {
    require(date);
    *date = seconds_of(created(stat_item(where_, ItemKind::kFolder)));
  });
}

HRESULT Folder::get_DateLastAccessed(DATE* date) {
  return guarded([&] {
    require(date);
    *date = seconds_of(stat_item(where_, ItemKind::kFolder).stx_atime);
  });
}

HRESULT Folder::get_Type(BSTR* type) {
  return guarded([&] {
    require(type);
    put_text(folder_type(), type);
  });
}

HRESULT Folder::get_IsRootFolder(VARIANT_BOOL* root) {
  return guarded([&] {
    require(root);
    *root = is_root_folder(stat_item(where_, ItemKind::kFolder)) ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT Folder::get_Size(VARIANT* size) {
  return guarded([&] {
    require(size);
    size_variant(folder_size(where_), size);
  });
}

HRESULT Folder::get_SubFolders(fs::IFolderCollection** folders) {
  return guarded([&] {
    require(folders);
    *folders = nullptr;
    *folders = new FolderCollection(Snapshot(hold_folder(where_), Snapshot::kFolders));
  });
}

HRESULT Folder::get_Files(fs::IFileCollection** files) {
  return guarded([&] {
    require(files);
    *files = nullptr;
    *files = new FileCollection(Snapshot(hold_folder(where_), Snapshot::kFiles));
  });
}

Snapshot::Snapshot(std::shared_ptr<DirHandle> folder, Kind kind) : folder_(std::move(folder)) {
  const int fd = folder_->fd();
  entries_ = *listing_of(folder_, fd);
  // Sockets, FIFOs and devices are neither files nor folders: no collection lists them.
  entries_.keep_if([&](const char* name, unsigned char type) {
    if (type == DT_UNKNOWN) type = entry_type(fd, name);
    return kind == kFolders ? type == DT_DIR : (type == DT_REG || type == DT_LNK);
  });
}

Location Snapshot::item(size_t index) const {
  return Location::beneath(folder_, entries_.name(index));
}

HRESULT FileCollection::get_Count(LONG* count) {
  return guarded([&] {
    require(count);
    *count = static_cast<LONG>(snapshot_.size());
  });
}

HRESULT FileCollection::get_Item(LONG index, fs::IFile** file) {
  return guarded(traced(index), [&] {
    require(file);
    *file = nullptr;
    if (index < 0 || size_t(index) >= snapshot_.size()) fail(CTL_E_ILLEGALFUNCTIONCALL);
    *file = new File(snapshot_.item(size_t(index)));
  });
}

HRESULT FolderCollection::get_Count(LONG* count) {
  return guarded([&] {
    require(count);
    *count = static_cast<LONG>(snapshot_.size());
  });
}

HRESULT FolderCollection::get_Item(LONG index, fs::IFolder** folder) {
  return guarded(traced(index), [&] {
    require(folder);
    *folder = nullptr;
    if (index < 0 || size_t(index) >= snapshot_.size()) fail(CTL_E_ILLEGALFUNCTIONCALL);
    *folder = new Folder(snapshot_.item(size_t(index)));
  });
}

}  // namespace ostrel::scripting
