/*
 * Serves file and folder queries from two in-memory maps held in a shared FakeItems. The service
 * looks a path up and hands out a file or folder object that keeps the path text and the same
 * shared maps, not a copy of the entry. Attribute calls search the maps again, so a test that
 * edits or erases an entry changes what objects already handed out will answer. The items pointer
 * must not be null, since it is used without a check.
 */
#include "fake_file_system.h"

#include <utility>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/single_interface.h"

namespace ostrel::testing {

namespace {

constexpr std::u16string_view kSource = u"FakeFileSystem";

std::u16string text_of(BSTR b) {
  // A null BSTR has length 0 and is read as empty text; the literal stands in for it so that the
  // string is not built from a null pointer. Taking the length from the BSTR keeps embedded null
  // characters.
  return std::u16string(b ? b : u"", SysStringLen(b));
}

HRESULT not_modelled() {
  // Sets error info as well as the status, and leaves the caller's out parameter untouched.
  return com::set_error_info(E_NOTIMPL, u"Not modelled by the fake service", kSource);
}

HRESULT out_text(std::u16string_view text, BSTR* out) {
  // The length is passed explicitly because a string_view need not end in a null character. The
  // caller owns the new BSTR.
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return S_OK;
}

class FakeFile final : public com::SingleInterfaceObject<fs::IFile> {
 public:
  FakeFile(std::shared_ptr<FakeItems> items, std::u16string path)
      : items_(std::move(items)), path_(std::move(path)) {}
  HRESULT get_Path(BSTR* path) override { return out_text(path_, path); }
  HRESULT get_Drive(fs::IDrive**) override { return not_modelled(); }
  HRESULT get_Attributes(LONG* attributes) override {
    if (!attributes) return E_POINTER;
    // Looked up on each call, so a file erased from the maps after GetFile reports "File not
    // found" here.
    auto it = items_->files.find(path_);
    if (it == items_->files.end())
      return com::set_error_info(CTL_E_FILENOTFOUND, u"File not found", kSource);
    *attributes = it->second;
    return S_OK;
  }
  HRESULT put_Attributes(LONG attributes) override {
    auto it = items_->files.find(path_);
    if (it == items_->files.end())
      return com::set_error_info(CTL_E_FILENOTFOUND, u"File not found", kSource);
    // Writes into the shared map, so other objects for the same path, and the test itself, see the
    // new value.
    it->second = attributes;
    return S_OK;
  }
  HRESULT get_DateCreated(DATE*) override { return not_modelled(); }
  HRESULT get_DateLastModified(DATE*) override { return not_modelled(); }
  HRESULT get_DateLastAccessed(DATE*) override { return not_modelled(); }
  HRESULT get_Size(VARIANT*) override { return not_modelled(); }
  HRESULT get_Type(BSTR*) override { return not_modelled(); }

 private:
  std::shared_ptr<FakeItems> items_;
  std::u16string path_;
};

class FakeFolder final : public com::SingleInterfaceObject<fs::IFolder> {
 public:
  // The path is the stored key that find_folder returned, not the caller's spelling, so get_Path
  // shows no surplus backslashes and get_Attributes can look it up exactly.
  FakeFolder(std::shared_ptr<FakeItems> items, std::u16string path)
      : items_(std::move(items)), path_(std::move(path)) {}
  HRESULT get_Path(BSTR* path) override { return out_text(path_, path); }
  HRESULT get_Drive(fs::IDrive**) override { return not_modelled(); }
  HRESULT get_Attributes(LONG* attributes) override {
    if (!attributes) return E_POINTER;
    auto it = items_->folders.find(path_);
    if (it == items_->folders.end())
      return com::set_error_info(CTL_E_PATHNOTFOUND, u"Path not found", kSource);
    *attributes = it->second;
    return S_OK;
  }
  HRESULT get_DateCreated(DATE*) override { return not_modelled(); }
  HRESULT get_DateLastAccessed(DATE*) override { return not_modelled(); }
  HRESULT get_Type(BSTR*) override { return not_modelled(); }
  HRESULT get_IsRootFolder(VARIANT_BOOL*) override { return not_modelled(); }
  HRESULT get_Size(VARIANT*) override { return not_modelled(); }
  HRESULT get_SubFolders(fs::IFolderCollection**) override { return not_modelled(); }
  HRESULT get_Files(fs::IFileCollection**) override { return not_modelled(); }

 private:
  std::shared_ptr<FakeItems> items_;
  std::u16string path_;
};

class FakeFileSystem final : public com::SingleInterfaceObject<fs::IFileSystem> {
 public:
  explicit FakeFileSystem(std::shared_ptr<FakeItems> items) : items_(std::move(items)) {}

  HRESULT FileExists(BSTR path, VARIANT_BOOL* exists) override {
    // Asking about an absent path is a success with VARIANT_FALSE; only a null out pointer fails.
    if (!exists) return E_POINTER;
    *exists = items_->files.count(text_of(path)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT FolderExists(BSTR path, VARIANT_BOOL* exists) override {
    if (!exists) return E_POINTER;
    *exists = find_folder(text_of(path)).empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT GetFile(BSTR path, fs::IFile** file) override {
    if (!file) return E_POINTER;
    *file = nullptr;
    const std::u16string p = text_of(path);
    // Files need an exact match: letter case counts, and trailing backslashes are not removed as
    // they are for folders.
    if (!items_->files.count(p))
      return com::set_error_info(CTL_E_FILENOTFOUND, u"File not found", kSource);
    *file = new FakeFile(items_, p);
    return S_OK;
  }
  HRESULT GetFolder(BSTR path, fs::IFolder** folder) override {
    if (!folder) return E_POINTER;
    *folder = nullptr;
    // Goes through the same search as FolderExists, so the two agree on which spellings name a
    // folder.
    const std::u16string p = find_folder(text_of(path));
    if (p.empty()) return com::set_error_info(CTL_E_PATHNOTFOUND, u"Path not found", kSource);
    *folder = new FakeFolder(items_, p);
    return S_OK;
  }
  HRESULT GetFileName(BSTR, BSTR*) override { return not_modelled(); }
  HRESULT DeleteFile(BSTR, VARIANT_BOOL) override { return not_modelled(); }
  HRESULT DeleteFolder(BSTR, VARIANT_BOOL) override { return not_modelled(); }
  HRESULT CopyFile(BSTR, BSTR, VARIANT_BOOL) override { return not_modelled(); }
  HRESULT CopyFolder(BSTR, BSTR, VARIANT_BOOL) override { return not_modelled(); }

 private:
  // The stored path of a folder named `path`, perhaps with extra trailing backslashes;
  // empty when there is none.
  std::u16string find_folder(std::u16string path) const {
    // Empty text means "not found" to the callers, so an entry stored under an empty path can't be
    // reached.
    if (path.empty()) return {};
    for (;;) {
      // The text is tried as given before a backslash is removed, so a root stored as "C:\" is
      // found under its own name. With "C:\A" stored, "C:\A\\" misses twice, losing one backslash
      // each time, and matches on the third try.
      if (items_->folders.count(path)) return path;
      // The size test keeps a lone backslash from being shortened to empty text.
      if (path.size() < 2 || path.back() != u'\\') return {};
      path.pop_back();
    }
  }
  std::shared_ptr<FakeItems> items_;
};

}  // namespace

com::ComPtr<fs::IFileSystem> make_fake_file_system(std::shared_ptr<FakeItems> items) {
  return com::ComPtr<fs::IFileSystem>::adopt(new FakeFileSystem(std::move(items)));
}

}  // namespace ostrel::testing
