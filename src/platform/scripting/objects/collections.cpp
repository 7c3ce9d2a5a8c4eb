/*
 * Serves script collections over a folder's files, its subfolders and the mapped drives. Item
 * requests turn the caller's VARIANT into a checked name or letter and look that one entry up,
 * while counts and enumerations build a new list at each call. An enumeration wraps its list in an
 * ItemList, which the enumerator and its clones share unchanged, and each File, Folder or Drive
 * object is made only when Next reaches it. Errors are thrown inside guarded(), which turns them
 * into the returned HRESULT, so the helpers that throw must run within it.
 */
#include "objects/collections.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "calls/member_arguments.h"
#include "calls/stretch.h"
#include "objects/item_objects.h"
#include "ostrel/com/variant.h"
#include "paths/name_text.h"
#include "paths/paths.h"

namespace ostrel::scripting {
namespace {

// What an enumerator hands out: the items of a list made once, each object made when asked
// for.
class ItemList {
 public:
  virtual ~ItemList() = default;
  virtual size_t size() const = 0;
  // `index` must be below size(); Next checks this before each call.
  virtual IDispatch* make(size_t index) const = 0;  // a new reference; throws
};

class ListedItems final : public ItemList {
 public:
  ListedItems(Snapshot snapshot, Snapshot::Kind kind)
      : snapshot_(std::move(snapshot)), kind_(kind) {}
  size_t size() const override { return snapshot_.size(); }
  IDispatch* make(size_t index) const override {
    if (kind_ == Snapshot::kFiles) return (new File(snapshot_.item(index)))->dual();
    return (new Folder(snapshot_.item(index)))->dual();
  }

 private:
  Snapshot snapshot_;
  // Must be the kind the snapshot was taken with, since make() picks File or Folder by it alone.
  Snapshot::Kind kind_;
};

// Copies the letters out of the drive table at construction and sorts them, so a running
// enumeration goes in alphabetical order and keeps its list if the table changes.
class DriveLetters final : public ItemList {
 public:
  DriveLetters() {
    for (const DriveMapping& mapping : current_drive_table()) letters_.push_back(mapping.letter);
    std::sort(letters_.begin(), letters_.end());
  }
  size_t size() const override { return letters_.size(); }
  IDispatch* make(size_t index) const override { return (new Drive(letters_[index]))->dual(); }

 private:
  std::vector<char> letters_;
};

class ItemEnumerator final : public Object<IEnumVARIANT> {
 public:
  explicit ItemEnumerator(std::shared_ptr<const ItemList> list, size_t position = 0)
      : list_(std::move(list)), position_(position) {}

  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    // Declared outside the lambda so that the cleanup below still knows how many items were filled
    // when a later one throws.
    ULONG n = 0;
    const HRESULT status = guarded([&] {
      // Without `fetched` a caller asking for several items could not tell how many it got, so it
      // may be null only for a count of 0 or 1.
      if (!items || (count > 1 && !fetched)) fail(E_POINTER);
      for (; n < count && position_ < list_->size(); ++n) {
        VariantInit(&items[n]);
        items[n].pdispVal = list_->make(position_);
        // Set only after make() has succeeded: if that throws, this slot stays VT_EMPTY and holds
        // nothing to release.
        items[n].vt = VT_DISPATCH;
        ++position_;
      }
    });
    if (FAILED(status)) {
      // A failed call hands out nothing, so the references already placed in the array are
      // released here.
      for (ULONG i = 0; i < n; ++i) VariantClear(&items[i]);
      return status;
    }
    if (fetched) *fetched = n;
    // Running out early is not an error: with 3 items and position 2, Next(2) fills one, sets
    // `fetched` to 1 and returns S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // Cannot wrap, because the position never passes the list's size. With 5 items and position 3,
    // Skip(4) finds 2 left, stops at 5 and returns S_FALSE.
    const size_t left = list_->size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  // The copy starts at the current position and shares the list, but from then on each moves
  // independently.
  HRESULT Clone(IEnumVARIANT** copy) override {
    return guarded([&] {
      require(copy);
      *copy = new ItemEnumerator(list_, position_);
    });
  }

 private:
  std::shared_ptr<const ItemList> list_;
  size_t position_;
};

void hand_out_enumerator(std::shared_ptr<const ItemList> list, IUnknown** out) {
  require(out);
  *out = nullptr;
  *out = new ItemEnumerator(std::move(list));
}

// The name that a collection's Item takes: a String, or anything that converts to one.
std::string item_name(const VARIANT& key) {
  // A variable passed by reference arrives as a VARIANT pointing to another, possibly several
  // deep; the loop that follows goes down to the value itself.
  const VARIANT* value = &key;
  while (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
  com::Variant text;
  if (FAILED(VariantChangeType(text.put(), value, 0, VT_BSTR))) fail(CTL_E_ILLEGALFUNCTIONCALL);
  // A null BSTR reads as an empty name. The length comes from SysStringLen, so an embedded NUL
  // stays in the text and is refused by utf16_to_bytes instead of cutting the name short.
  std::u16string_view name(text.raw().bstrVal ? text.raw().bstrVal : u"",
                           SysStringLen(text.raw().bstrVal));
  auto bytes = utf16_to_bytes(name);
  // A separator would let the name reach outside the collection's own folder.
  if (!bytes || bytes->find_first_of("/\\") != std::string::npos) fail(CTL_E_BADFILENAMEORNUMBER);
  // "." and ".." would name the folder itself or its parent, not an entry in it.
  if (bytes->empty() || *bytes == "." || *bytes == "..") fail(CTL_E_ILLEGALFUNCTIONCALL);
  return std::move(*bytes);
}

// The entry `name` of `folder` when it is of the collection's kind.
Location entry_of(const std::shared_ptr<DirHandle>& folder, const VARIANT& key, ItemKind kind) {
  Location where(folder, join_path(folder->path(), item_name(key)));
  const struct statx st = status_of(where, kind).st;
  const bool right = kind == ItemKind::kFile ? is_file_like(st) : is_folder(st);
  // An entry of the other kind is reported as missing: asking Files for a subfolder's name gives
  // "file not found".
  if (!right) fail(kind == ItemKind::kFile ? CTL_E_FILENOTFOUND : CTL_E_PATHNOTFOUND);
  return where;
}

}  // namespace

char drive_letter_of(std::u16string_view spec) {
  if (spec.empty()) return 0;
  char16_t c = spec[0];
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (c < u'A' || c > u'Z') return 0;
  // The length is tested before each further character is read. "c" and "c:/" both give 'C', while
  // "c:\x" has four characters and gives 0.
  if (spec.size() == 1) return static_cast<char>(c);
  if (spec[1] != u':') return 0;
  if (spec.size() == 2) return static_cast<char>(c);
  if (spec.size() == 3 && (spec[2] == u'\\' || spec[2] == u'/')) return static_cast<char>(c);
  return 0;
}

std::u16string ScriptFiles::traced_subject() const {
  return display_path(folder_->path());
}

HRESULT ScriptFiles::get_Item(VARIANT key, IFile** file) {
  return guarded([&] {
    require(file);
    *file = nullptr;
    *file = (new File(entry_of(folder_, key, ItemKind::kFile)))->dual();
  });
}

HRESULT ScriptFiles::get__NewEnum(IUnknown** enumerator) {
  return guarded([&] {
    hand_out_enumerator(
        std::make_shared<ListedItems>(Snapshot(folder_, Snapshot::kFiles), Snapshot::kFiles),
        enumerator);
  });
}

HRESULT ScriptFiles::get_Count(LONG* count) {
  return guarded([&] {
    require(count);
    *count = static_cast<LONG>(Snapshot(folder_, Snapshot::kFiles).size());
  });
}

std::u16string ScriptFolders::traced_subject() const {
  return display_path(folder_->path());
}

HRESULT ScriptFolders::Add(BSTR name, IFolder** folder) {
  return guarded(traced(name), [&] {
    require(folder);
    *folder = nullptr;
    // Borrows the caller's string: this plain VARIANT is never cleared, so `name` remains the
    // caller's to free.
    VARIANT key;
    key.vt = VT_BSTR;
    key.bstrVal = name;
    const std::string bytes = item_name(key);
    EndsStretches changes;
    // Created relative to the open folder's descriptor, not by its path. A name that already
    // exists makes mkdirat fail, so Add never returns an existing folder as new; the umask narrows
    // the 0777.
    if (::mkdirat(folder_->fd(), bytes.c_str(), 0777) != 0) fail_errno(errno, ItemKind::kFolder);
    *folder = (new Folder(Location(folder_, join_path(folder_->path(), bytes))))->dual();
  });
}

HRESULT ScriptFolders::get_Item(VARIANT key, IFolder** folder) {
  return guarded([&] {
    require(folder);
    *folder = nullptr;
    *folder = (new Folder(entry_of(folder_, key, ItemKind::kFolder)))->dual();
  });
}

HRESULT ScriptFolders::get__NewEnum(IUnknown** enumerator) {
  return guarded([&] {
    hand_out_enumerator(
        std::make_shared<ListedItems>(Snapshot(folder_, Snapshot::kFolders), Snapshot::kFolders),
        enumerator);
  });
}

HRESULT ScriptFolders::get_Count(LONG* count) {
  return guarded([&] {
    require(count);
    *count = static_cast<LONG>(Snapshot(folder_, Snapshot::kFolders).size());
  });
}

HRESULT ScriptDrives::get_Item(VARIANT key, IDrive** drive) {
  return guarded([&] {
    require(drive);
    *drive = nullptr;
    com::Variant text;
    if (FAILED(VariantChangeType(text.put(), &key, 0, VT_BSTR))) fail(CTL_E_ILLEGALFUNCTIONCALL);
    const char letter = drive_letter_of(std::u16string_view(
        text.raw().bstrVal ? text.raw().bstrVal : u"", SysStringLen(text.raw().bstrVal)));
    // Text that is no drive form is a bad argument, whereas a well-formed letter absent from the
    // table, checked next, fails as an unavailable device.
    if (!letter) fail(CTL_E_ILLEGALFUNCTIONCALL);
    bool mapped = false;
    for (const DriveMapping& mapping : current_drive_table()) mapped |= mapping.letter == letter;
    if (!mapped) fail(kDeviceUnavailable);
    *drive = (new Drive(letter))->dual();
  });
}

HRESULT ScriptDrives::get__NewEnum(IUnknown** enumerator) {
  return guarded([&] { hand_out_enumerator(std::make_shared<DriveLetters>(), enumerator); });
}

HRESULT ScriptDrives::get_Count(LONG* count) {
  return guarded([&] {
    require(count);
    *count = static_cast<LONG>(current_drive_table().size());
  });
}

}  // namespace ostrel::scripting
