// IDispatch::GetIDsOfNames and Invoke on a live control, with arbitrary names, identifiers,
// invoke kinds, argument counts, named arguments and VARIANT contents. The pointers in the
// arguments are well formed (strings made by SysAllocStringLen, references to storage made
// here, a small dispatch object of our own); types and values are otherwise arbitrary.
//
// The control runs on the real file-system service, but every service object it gets is
// jailed: a call whose path leads outside the fuzzer's own temporary folder fails before it
// reaches the service. Drive C: is mapped to that folder and the fixture inside it is rebuilt
// for every input, so whatever the members delete, copy or move, they do it there and nowhere
// else.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/quorvane_object.h"
#include "fuzz_check.h"
#include "fuzz_environment.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/forms/container.h"
#include "ostrel/fs/file_system.h"
#include "ostrel/scripting/file_system_object.h"

using namespace ostrel;

namespace {

// The one definition of the jail's place: the path check, the fixture and the C: mapping must
// agree on it. It has no trailing slash, which the boundary test in inside_jail relies on.
std::string jail_root() {
  return fuzz::private_folder() + "/jail";
}

// True when the service would resolve `path` inside the jail: C: paths, or absolute paths
// below it; never a relative path (libFuzzer keeps its corpus relative to the working
// directory), a ".." component, another drive or an embedded NUL.
bool inside_jail(BSTR path) {
  // The length comes from the BSTR itself, so embedded NULs stay visible to the next check. A null
  // BSTR gives an empty view, which has neither drive nor root and is refused.
  std::u16string_view text(path ? path : u"", SysStringLen(path));
  if (text.find(u'\0') != text.npos) return false;
  std::string bytes = com::utf16_to_utf8_lossy(text);
  // Both separators are made one, so the checks below see "C:\work\a.txt" and "C:/work/a.txt"
  // alike.
  for (char& c : bytes)
    if (c == '\\') c = '/';
  if (bytes.size() >= 2 && bytes[1] == ':') {
    if (bytes[0] != 'C' && bytes[0] != 'c') return false;
    // C: is mapped to the jail's root, so what remains, such as "/work/a.txt", needs just the ".."
    // check.
    bytes = bytes.substr(2);
  } else {
    const std::string root = jail_root();
    // A matching prefix is not enough: with a root of "/x/jail", the path "/x/jail2/a" also starts
    // with it. The next character must be a slash, or the path must end there.
    if (bytes.compare(0, root.size(), root) != 0 ||
        (bytes.size() > root.size() && bytes[root.size()] != '/'))
      return false;
  }
  size_t at = 0;
  // "<=" lets the scan look at the part behind a final slash. "/tree/.." is split into "", "tree"
  // and "..", and the last one refuses it, while a name such as "a..b" passes.
  while (at <= bytes.size()) {
    size_t end = bytes.find('/', at);
    if (end == std::string::npos) end = bytes.size();
    if (bytes.compare(at, end - at, "..") == 0 && end - at == 2) return false;
    at = end + 1;
  }
  return true;
}

// Calls that reached a service object: a call that fails before any member runs makes none.
long service_calls = 0;

// Sets a description along with the code, so the control meets a refusal as a service failure with
// full error information.
HRESULT refused() {
  return com::set_error_info(E_ACCESSDENIED, u"outside the jail", u"fuzz");
}

// The real service behind a guard on every path it is given.
class JailedFileSystem final : public com::SingleInterfaceObject<fs::IFileSystem> {
 public:
  // Takes over the caller's reference; the wrapper holds the real service for as long as it lives.
  explicit JailedFileSystem(com::ComPtr<fs::IFileSystem> real) : real_(std::move(real)) {}

  HRESULT FileExists(BSTR path, VARIANT_BOOL* exists) override {
    // Counted before the path is judged, here and in the methods below. A refused call still
    // proves that a member ran, which is what invoke() needs to know.
    ++service_calls;
    return inside_jail(path) ? real_->FileExists(path, exists) : refused();
  }
  HRESULT FolderExists(BSTR path, VARIANT_BOOL* exists) override {
    ++service_calls;
    return inside_jail(path) ? real_->FolderExists(path, exists) : refused();
  }
  HRESULT GetFile(BSTR path, fs::IFile** file) override {
    ++service_calls;
    return inside_jail(path) ? real_->GetFile(path, file) : refused();
  }
  HRESULT GetFolder(BSTR path, fs::IFolder** folder) override {
    ++service_calls;
    return inside_jail(path) ? real_->GetFolder(path, folder) : refused();
  }
  HRESULT GetFileName(BSTR path, BSTR* name) override {
    ++service_calls;
    // Passed on without the jail check: GetFileName works on the text of the path and doesn't open
    // what it names.
    return real_->GetFileName(path, name);
  }
  HRESULT DeleteFile(BSTR path, VARIANT_BOOL force) override {
    ++service_calls;
    return inside_jail(path) ? real_->DeleteFile(path, force) : refused();
  }
  HRESULT DeleteFolder(BSTR path, VARIANT_BOOL force) override {
    ++service_calls;
    return inside_jail(path) ? real_->DeleteFolder(path, force) : refused();
  }
  HRESULT CopyFile(BSTR from, BSTR to, VARIANT_BOOL overwrite) override {
    ++service_calls;
    // Both ends must be inside: the source so that nothing foreign is read, the target so that
    // nothing foreign is overwritten.
    return inside_jail(from) && inside_jail(to) ? real_->CopyFile(from, to, overwrite) : refused();
  }
  HRESULT CopyFolder(BSTR from, BSTR to, VARIANT_BOOL overwrite) override {
    ++service_calls;
    return inside_jail(from) && inside_jail(to) ? real_->CopyFolder(from, to, overwrite)
                                                : refused();
  }

 private:
  // Private, so the object can't be deleted or placed on the stack from outside; it ends with its
  // last Release.
  ~JailedFileSystem() override = default;
  com::ComPtr<fs::IFileSystem> real_;
};

// Hands out jailed service objects for CLSID_FileSystemObject, the class that the ProgID maps
// to in the fuzzer's own registry file.
class JailFactory final : public com::SingleInterfaceObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    com::ComPtr<fs::IFileSystem> real;
    // Makes the real service by a direct call. Going through CoCreateInstance would lead back to
    // this factory, which is registered for that class.
    const HRESULT made = scripting::CreateFileSystem(fs::IFileSystem::iid, real.put_void());
    if (FAILED(made)) return made;
    // adopt takes the reference that the new object starts with. QueryInterface then adds the
    // caller's own, and the local one is dropped on return, so an unsupported riid also destroys
    // the object.
    auto jailed = com::ComPtr<fs::IFileSystem>::adopt(new JailedFileSystem(std::move(real)));
    return jailed->QueryInterface(riid, object);
  }
  // The factory lives as long as the process, so there is nothing for a lock to keep alive.
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// A container site whose message boxes close at once.
class QuietSite final : public com::SingleInterfaceObject<IOstrelSite> {
 public:
  HRESULT ShowMessage(BSTR, BSTR) override { return S_OK; }
  // Accepts the request without resizing anything, so the control's sizing code sees a willing
  // container.
  HRESULT SetControlHeight(FLOAT) override { return S_OK; }
  HRESULT SetControlWidth(FLOAT) override { return S_OK; }
};

// A dispatch object of our own, for VT_DISPATCH and VT_UNKNOWN arguments: it answers
// nothing, so a member that should not touch its arguments has nothing to find.
class InertDispatch final : public com::SingleInterfaceObject<IDispatch> {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    // Zero says that no type information is offered, in line with the E_NOTIMPL of GetTypeInfo.
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  // The references held now: one is the fuzzer's own.
  ULONG references() {
    // Release returns the count that is left, so the pair reads the count without changing it.
    AddRef();
    return Release();
  }
};

// Objects that live as long as the process; the fuzzer holds one reference to each.
QuietSite& site = *new QuietSite;
JailFactory& factory = *new JailFactory;
InertDispatch& inert = *new InertDispatch;

// get_ids_of_names picks from these by index, since random UTF-16 would hardly ever spell a
// member's name.
constexpr const char16_t* kNames[] = {u"FolderName",
                                      u"FileName",
                                      u"FileCopyReceiver",
                                      u"FolderCopyReceiver",
                                      u"FileMoveReceiver",
                                      u"FolderMoveReceiver",
                                      u"ShowSizeFile",
                                      u"ShowSizeFolder",
                                      u"FileType",
                                      u"FolderType",
                                      u"FileAttributesNumber",
                                      u"FileAttributesName",
                                      u"FolderAttributes",
                                      u"FileBt",
                                      u"FolderBt",
                                      u"FName",
                                      u"FileExist",
                                      u"FolderExist",
                                      u"DataCreated",
                                      u"DataLastAccessed",
                                      u"DateLastModified",
                                      u"DelAttributesAll",
                                      u"InstallAttributesArchive",
                                      u"InstallAttributesReadonly",
                                      u"InstallAttributesHidden",
                                      u"InstallAttributesSystem",
                                      u"DelAttributesArchive",
                                      u"DelAttributesReadonly",
                                      u"DelAttributesHidden",
                                      u"DelAttributesSystem",
                                      u"DelFile",
                                      u"DelFolder",
                                      u"FileCopy",
                                      u"FolderCopy",
                                      u"FileMove",
                                      u"FolderMove",
                                      u"FolderDateCreated",
                                      u"FolderDateLastAccessed",
                                      u"DriveFolder",
                                      u"DriveFile",
                                      u"vNew_FileName",
                                      u"ClearFolderTree",
                                      u"OpenFileObject",
                                      u"Timer1_Timer",
                                      u"QueryInterface",
                                      u"Invoke"};

// Paths inside the jail that the fixture holds, so that members find real items.
constexpr const char16_t* kPaths[] = {u"C:\\work\\a.txt",
                                      u"C:\\work\\protected.txt",
                                      u"C:\\work\\tree",
                                      u"C:\\work\\tree\\",
                                      u"C:\\work\\receiver",
                                      u"C:\\work\\receiver\\",
                                      u"C:\\work",
                                      u"C:/work/tree/sub/b.txt",
                                      u"C:\\work\\missing",
                                      u"C:\\",
                                      u"",
                                      u"C:\\work\\.hidden"};

void build_fixture() {
  namespace stdfs = std::filesystem;
  const std::string work = jail_root() + "/work";
  std::error_code ignored;
  // The error code overload doesn't throw, so leftovers that can't be removed don't end the run
  // here.
  stdfs::remove_all(work, ignored);
  stdfs::create_directories(work + "/tree/sub/deep");
  stdfs::create_directories(work + "/receiver");
  auto file = [&](const std::string& relative, const std::string& content) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before setxattr or a member touches it.
    std::ofstream(work + "/" + relative, std::ios::binary) << content;
  };
  file("a.txt", "alpha");
  file("protected.txt", "beta");
  file(".hidden", "");
  file("tree/one.txt", "1");
  file("tree/sub/b.txt", "22");
  file("tree/sub/deep/c.txt", "333");
  // As DOS attribute bits, 0x27 is 0x20 + 0x04 + 0x02 + 0x01: archive, system, hidden and
  // read-only.
  const std::string flags = "0x27";
  // The four characters are stored without a terminating NUL. The result is not looked at: where
  // the file system has no user attributes, the fixture stands without the flags.
  setxattr((work + "/protected.txt").c_str(), "user.DOSATTRIB", flags.data(), flags.size(), 0);
  // A flagged file deep inside the tree lets folder operations meet one on their way, not just as
  // their direct target.
  setxattr((work + "/tree/sub/b.txt").c_str(), "user.DOSATTRIB", flags.data(), flags.size(), 0);
}

// Half of the texts are paths from the fixture. The rest are up to 24 arbitrary code units, which
// may include NULs and unpaired surrogates.
std::u16string some_text(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return kPaths[in.ConsumeIntegralInRange<size_t>(0, std::size(kPaths) - 1)];
  const size_t length = in.ConsumeIntegralInRange<size_t>(0, 24);
  std::u16string text;
  // Stops when the input runs out, since the provider would go on returning zeros.
  for (size_t i = 0; i < length && in.remaining_bytes() > 0; ++i)
    text.push_back(static_cast<char16_t>(in.ConsumeIntegral<uint16_t>()));
  return text;
}

BSTR make_bstr(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) return nullptr;  // the empty text
  const std::u16string text = some_text(in);
  // The explicit length keeps embedded NULs in the string, where a terminated copy would be cut at
  // the first.
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Everything an Invoke's arguments point at, freed after the call.
struct ArgumentStore {
  // Freeing goes through the lists below, not through these VARIANTs, which are never cleared
  // themselves.
  std::vector<VARIANT> args;
  std::vector<DISPID> named;
  std::vector<BSTR> owned_strings;                // by-value strings, ours to free
  std::vector<BSTR*> referenced_strings;          // BYREF BSTR slots: free what is there
  std::vector<VARIANT*> referenced_variants;      // BYREF VARIANT slots: clear them
  std::vector<IDispatch**> referenced_objects;    // BYREF DISPATCH slots
  std::vector<std::array<uint64_t, 4>*> scalars;  // BYREF scalar storage

  // Each resource must be in exactly one list, or belong to exactly one listed VARIANT, or it
  // would be freed twice. make_argument keeps to this.
  ~ArgumentStore() {
    for (BSTR s : owned_strings) SysFreeString(s);
    for (BSTR* slot : referenced_strings) {
      // Frees what the slot holds now, which needn't be the original string: a callee may replace
      // the value behind a reference.
      SysFreeString(*slot);
      delete slot;
    }
    for (VARIANT* v : referenced_variants) {
      // Frees a string or object held by value. For a VARIANT with VT_BYREF it frees nothing, as
      // that storage has its own entry in one of the lists.
      VariantClear(v);
      delete v;
    }
    for (IDispatch** slot : referenced_objects) {
      // By-value objects are released here too, through a heap copy of their pointer.
      if (*slot) (*slot)->Release();
      delete slot;
    }
    for (auto* storage : scalars) delete storage;
  }
};

// Tells for which types random bits must not be stored, because a callee could follow them as an
// address. Listing a type that is no pointer costs just some variety, while leaving out one that
// is would break the promise of well-formed pointers.
bool is_pointer_type(VARTYPE base) {
  switch (base) {
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_VARIANT:
    case 26:  // VT_PTR
    case 27:  // VT_SAFEARRAY
    case 28:  // VT_CARRAY
    case 29:  // VT_USERDEFINED
    case 30:  // VT_LPSTR
    case 31:  // VT_LPWSTR
    case 36:  // VT_RECORD
    case 37:  // VT_INT_PTR
    case 38:  // VT_UINT_PTR
      return true;
    default:
      return base >= 64;  // the property-set types: blobs, streams, clipboard data, CLSIDs
  }
}

VARTYPE some_base_type(FuzzedDataProvider& in) {
  static constexpr VARTYPE kCommon[] = {
      VT_EMPTY, VT_NULL,     VT_I2,    VT_I4,   VT_R4,      VT_R8,      VT_CY,     VT_DATE,
      VT_BSTR,  VT_DISPATCH, VT_ERROR, VT_BOOL, VT_UNKNOWN, VT_DECIMAL, VT_I1,     VT_UI1,
      VT_UI2,   VT_UI4,      VT_I8,    VT_UI8,  VT_INT,     VT_UINT,    VT_VARIANT};
  // Seven picks in eight are types in common use, so most arguments get past the first type
  // checks.
  if (in.ConsumeIntegralInRange<int>(0, 7) != 0)
    return kCommon[in.ConsumeIntegralInRange<size_t>(0, std::size(kCommon) - 1)];
  // The mask keeps the base type and clears the vector, array and by-reference bits: 0x6003
  // becomes 3, VT_I4. Left in, those bits would turn a random value into a pointer; make_argument
  // adds VT_BYREF itself, with real storage.
  return static_cast<VARTYPE>(in.ConsumeIntegral<uint16_t>() & 0x0FFF);
}

IDispatch* some_object(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return nullptr;
  // The reference taken here belongs to the caller, who must see that it is released. A null
  // object needs none.
  inert.AddRef();
  return &inert;
}

void fill_scalar(FuzzedDataProvider& in, VARIANT& v) {
  // Fewer than 16 bytes may come back near the end of the input, hence the two limits on the
  // copies below.
  const std::vector<uint8_t> bits = in.ConsumeBytes<uint8_t>(16);
  if (bits.empty()) return;
  std::memcpy(&v.llVal, bits.data(), std::min<size_t>(bits.size(), 8));
  // A DECIMAL overlaps the type word with its first two bytes, so the copy starts behind it and
  // takes at most 14 bytes.
  if (v.vt == VT_DECIMAL) {
    // DECIMAL fills the whole VARIANT behind its type word.
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + 2, bits.data(), std::min<size_t>(bits.size(), 14));
    v.vt = VT_DECIMAL;
  }
}

// Builds one argument and enters in `store` whatever it allocates. A by-value string or non-null
// object adds exactly one entry, the last of its list, which the nested case depends on.
void make_argument(FuzzedDataProvider& in, VARIANT& v, ArgumentStore& store, int depth = 0) {
  VariantInit(&v);
  const VARTYPE base = some_base_type(in);
  const bool by_reference = in.ConsumeIntegralInRange<int>(0, 5) == 0;
  if (!by_reference) {
    if (base == VT_VARIANT) {  // a VARIANT holds a VARIANT only by reference
      v.vt = VT_I4;
      v.lVal = in.ConsumeIntegral<int32_t>();
      return;
    }
    v.vt = base;
    if (base == VT_BSTR) {
      v.bstrVal = make_bstr(in);
      // May be null, which SysFreeString accepts.
      store.owned_strings.push_back(v.bstrVal);
    } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
      v.pdispVal = some_object(in);
      // The holder carries the reference from some_object to the store's destructor. pdispVal
      // serves VT_UNKNOWN as well, since both members share the same storage.
      if (v.pdispVal) store.referenced_objects.push_back(new IDispatch*(v.pdispVal));
    } else if (!is_pointer_type(base)) {
      fill_scalar(in, v);
    }  // other pointer types keep a null pointer
    return;
  }
  v.vt = static_cast<VARTYPE>(base | VT_BYREF);
  if (base == VT_BSTR) {
    // The slot is on the heap because the callee gets its address, and the store later frees both
    // the slot and the string in it.
    BSTR* slot = new BSTR(make_bstr(in));
    store.referenced_strings.push_back(slot);
    v.pbstrVal = slot;
  } else if (base == VT_VARIANT) {
    auto* inner = new VARIANT;
    store.referenced_variants.push_back(inner);
    // Limits the nesting: an argument made at depth 0 can lead to inner values made at depths 1
    // and 2, and a further level gets an empty VARIANT.
    if (depth < 2) {
      ArgumentStore* nested_owner = &store;
      make_argument(in, *inner, *nested_owner, depth + 1);
      // The inner value is now owned through `inner`: VariantClear frees it, so drop it from
      // the lists that would free it a second time.
      if (inner->vt == VT_BSTR) store.owned_strings.pop_back();
      if ((inner->vt == VT_DISPATCH || inner->vt == VT_UNKNOWN) && inner->pdispVal) {
        // Deletes the holder without releasing the object, as the reference now goes with `inner`.
        delete store.referenced_objects.back();
        store.referenced_objects.pop_back();
      }
    } else {
      VariantInit(inner);
    }
    v.pvarVal = inner;
  } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
    auto** slot = new IDispatch*(some_object(in));
    store.referenced_objects.push_back(slot);
    v.byref = slot;
  } else if (!is_pointer_type(base)) {
    // 32 zeroed bytes, more than the 16 of a DECIMAL, so a callee that reads or writes a full
    // scalar stays within the storage even when the input gave fewer bytes.
    auto* storage = new std::array<uint64_t, 4>{};
    const std::vector<uint8_t> bits = in.ConsumeBytes<uint8_t>(16);
    if (!bits.empty()) std::memcpy(storage->data(), bits.data(), bits.size());
    store.scalars.push_back(storage);
    v.byref = storage->data();
  } else {
    // No storage of the right kind is made for the remaining pointer types, so they get a null
    // reference rather than a random one.
    v.byref = nullptr;
  }
}

// All 40 published identifiers, then neighbours just outside their ranges, such as 0x60030009 and
// 0x68030006, and special values such as 0, -1 and the largest DISPID.
constexpr DISPID kIds[] = {
    0x68030005, 0x68030004, 0x68030003, 0x68030002, 0x68030001, 0x68030000, 0x6003000A, 0x6003000B,
    0x6003000C, 0x6003000D, 0x6003000E, 0x6003000F, 0x60030010, 0x60030011, 0x60030012, 0x60030013,
    0x60030014, 0x60030015, 0x60030016, 0x60030017, 0x60030018, 0x60030019, 0x6003001A, 0x6003001B,
    0x6003001C, 0x6003001D, 0x6003001E, 0x6003001F, 0x60030020, 0x60030021, 0x60030022, 0x60030023,
    0x60030024, 0x60030025, 0x60030026, 0x60030027, 0x6003002B, 0x6003002C, 0x6003002D, 0x6003002E,
    0x60030000, 0x60030009, 0x60030028, 0x60030029, 0x6003002A, 0x68030006, 0,          -1,
    -3,         -4,         0x7FFFFFFF};

// The published identifiers: the six properties and the 34 methods.
bool published(DISPID id) {
  // Two method ranges with a gap: 0x60030028 to 0x6003002A lie between them and must find no
  // member. Negative identifiers fail every comparison.
  if (id >= 0x68030000 && id <= 0x68030005) return true;
  return (id >= 0x6003000A && id <= 0x60030027) || (id >= 0x6003002B && id <= 0x6003002E);
}
// Properties start at 0x68030000, so the upper bound separates them from the methods.
bool is_method(DISPID id) {
  return published(id) && id >= 0x60030000 && id < 0x68030000;
}

void get_ids_of_names(FuzzedDataProvider& in, IDispatch& control) {
  const UINT count = in.ConsumeIntegralInRange<UINT>(0, 4);
  std::vector<std::u16string> texts;
  for (UINT i = 0; i < count; ++i) {
    if (in.ConsumeBool()) {
      std::u16string name = kNames[in.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)];
      // Upper-cases the ASCII letters at times, since Automation names are looked up without
      // regard to case.
      if (in.ConsumeBool())
        for (char16_t& c : name)
          if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      texts.push_back(name);
    } else {
      texts.push_back(some_text(in));
    }
  }
  std::vector<LPOLESTR> names;
  // The pointers are taken once `texts` is complete; an earlier push_back could have moved the
  // strings and left them dangling.
  for (std::u16string& text : texts) names.push_back(text.data());
  // One element more than there are names. The last keeps its pattern unless the lookup writes
  // past its count.
  std::vector<DISPID> ids(count + 1, 0x12345678);
  // Automation reserves riid and wants IID_NULL, so one call in eight tries another value.
  const IID riid = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? IID_IDispatch : IID_NULL;
  const HRESULT hr = control.GetIDsOfNames(riid, names.empty() ? nullptr : names.data(), count,
                                           in.ConsumeIntegral<LCID>(), ids.data());
  fuzz::require(ids[count] == 0x12345678, "GetIDsOfNames writes no more ids than names");
  // Success means that every name was resolved, so the first must have a real identifier.
  if (SUCCEEDED(hr) && count > 0)
    fuzz::require(ids[0] != DISPID_UNKNOWN, "a successful lookup finds the member");
}

void invoke(FuzzedDataProvider& in, IDispatch& control) {
  // Half of the calls take a listed identifier; a random 32-bit value would almost never hit a
  // member.
  const DISPID id = in.ConsumeBool()
                        ? kIds[in.ConsumeIntegralInRange<size_t>(0, std::size(kIds) - 1)]
                        : in.ConsumeIntegral<DISPID>();
  static constexpr WORD kFlags[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET,
                                    DISPATCH_METHOD | DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT,
                                    DISPATCH_PROPERTYPUTREF};
  const WORD flags = in.ConsumeIntegralInRange<int>(0, 4) != 0
                         ? kFlags[in.ConsumeIntegralInRange<size_t>(0, std::size(kFlags) - 1)]
                         : in.ConsumeIntegral<WORD>();
  ArgumentStore store;
  const UINT count = in.ConsumeIntegralInRange<UINT>(0, 3);
  // Sized once before filling, so the VARIANTs don't move while arguments are being made or during
  // the call.
  store.args.resize(count);
  for (VARIANT& arg : store.args) make_argument(in, arg, store);
  // Never more named arguments than arguments, as DISPPARAMS requires.
  const UINT named = in.ConsumeIntegralInRange<UINT>(0, count);
  for (UINT i = 0; i < named; ++i)
    store.named.push_back(in.ConsumeBool() ? DISPID_PROPERTYPUT : in.ConsumeIntegral<DISPID>());
  DISPPARAMS params{store.args.empty() ? nullptr : store.args.data(),
                    store.named.empty() ? nullptr : store.named.data(), count, named};

  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT arg_error = 0;
  // A caller may pass null for any of the three outputs, so each is left out from time to time.
  const bool want_result = in.ConsumeIntegralInRange<int>(0, 5) != 0;
  const bool want_exception = in.ConsumeIntegralInRange<int>(0, 5) != 0;
  const bool want_arg_error = in.ConsumeBool();
  const IID riid = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? IID_IDispatch : IID_NULL;
  const long calls_before = service_calls;
  const HRESULT hr = control.Invoke(
      id, riid, in.ConsumeIntegral<LCID>(), flags, &params, want_result ? &result : nullptr,
      want_exception ? &exception : nullptr, want_arg_error ? &arg_error : nullptr);
  // Two signs that a member ran: a service call, counted even when refused, or DISP_E_EXCEPTION,
  // the form in which a member's own error arrives. The second covers a member that fails without
  // reaching the service.
  const bool no_member_ran = service_calls == calls_before && hr != DISP_E_EXCEPTION;
  if (!published(id))
    fuzz::require(FAILED(hr) && no_member_ran, "an identifier that no member has finds none");
  // The methods take no parameters, so even one argument must be turned down before the method can
  // act on a file.
  if (is_method(id) && count > 0)
    fuzz::require(FAILED(hr) && no_member_ran, "arguments given to a method fail before it runs");
  // Both results were initialised empty, so clearing them is right even when the call was not
  // given them or left them untouched.
  VariantClear(&result);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The process-wide setup runs once, before the first input: the registry and drive mapping
  // first, then COM, then the class object, which can't be registered before COM is initialised.
  fuzz::isolate_registry();
  std::filesystem::create_directories(jail_root());
  // The registry maps the service's ProgID to the class our jailing factory answers for.
  std::ofstream(fuzz::private_folder() + "/registry.reg")
      << "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_CLASSES_ROOT\\Scripting.FileSystemObject\\CLSID]\n"
         "@=\"{0D43FE01-F093-11CF-8940-00A0C9054228}\"\n";
  // The same root that inside_jail assumes when it strips "C:".
  setenv("OSTREL_DRIVES", ("C:=" + jail_root()).c_str(), 1);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  DWORD cookie = 0;
  // Stays registered for the life of the process, so the cookie that would revoke it is not kept.
  fuzz::require(SUCCEEDED(CoRegisterClassObject(CLSID_FileSystemObject, &factory,
                                                CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)),
                "the jailed service is registered");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Rebuilt before anything is read from the input, so earlier inputs' changes to the fixture
  // don't affect what this one does.
  build_fixture();
  FuzzedDataProvider in(data, size);
  com::ComPtr<IDispatch> control;
  fuzz::require(SUCCEEDED(automation::QuorvaneObject::create(IID_IDispatch, control.put_void())),
                "the control is created");
  com::ComPtr<IOstrelControl> placed;
  // The site takes the control's message and resize requests; it must be in place before the first
  // Invoke.
  if (SUCCEEDED(control.query(&placed))) placed->SetSite(&site);

  // The cap bounds the time spent on one input, and the byte check ends the run before the
  // provider has nothing but zeros to give.
  for (int step = 0; step < 12 && in.remaining_bytes() > 0; ++step) {
    // Values 2 to 5 fall through to invoke, which gives it four steps in six.
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        get_ids_of_names(in, *control);
        break;
      case 1: {
        UINT count = 7;
        control->GetTypeInfoCount(&count);
        com::ComPtr<ITypeInfo> info;
        // Indexes beyond 0 are tried too. The result is not judged, since the point is that the
        // call and the release of `info` go through.
        control->GetTypeInfo(in.ConsumeIntegralInRange<UINT>(0, 2), 0, info.put());
        break;
      }
      default:
        invoke(in, *control);
        break;
    }
  }
  // The site is detached while the control is still alive. Both references to the control are then
  // dropped, so that it is gone before the count below.
  if (placed) placed->SetSite(nullptr);
  placed = nullptr;
  control = nullptr;
  // Each ArgumentStore has released its own references by now, so a count above one means that the
  // control held on to an argument.
  fuzz::require(inert.references() == 1, "the control keeps no reference to an argument");
  return 0;
}
