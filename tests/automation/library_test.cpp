// The built Quorvane.ocx: its file and exports, its entry points, self-registration into a
// registry of the test's own, creation by ProgID through that registry, and its resources.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

#include "expect_failure.h"
#include "library_fixture.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/registry.h"
#include "ostrel/com/resources.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/variant.h"
#include "ostrel/quorvane/identifiers.h"
#include "temp_dir.h"

namespace ostrel::testing {
namespace {

using com::Bstr;
using com::ComPtr;
using com::registry::Value;

// Returns what the command writes to standard output. The exit status is not looked at: a command
// that fails, or a pipe that does not open, shows up as empty or short output, which the callers'
// comparisons then reject.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

// StringFromGUID2 counts the terminating null in its result: the braced form has 38 characters, so
// n is 39 and the text takes n - 1 of them.
std::u16string guid_text(REFGUID guid) {
  OLECHAR buffer[40];
  int n = StringFromGUID2(guid, buffer, 40);
  return std::u16string(buffer, static_cast<size_t>(n - 1));
}

TEST(LibraryFile, ExportsOnlyItsEntryPointsAndResourceDirectory) {
  // The path stands in single quotes because popen hands the command to a shell.
  std::istringstream listing(run("nm -D --defined-only '" + library_path() + "'"));
  std::set<std::string> exported;
  for (std::string line; std::getline(listing, line);) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // A defined symbol's line has three fields: address, kind and name. A line with fewer does not
    // fill all three and is skipped.
    if (fields >> address >> kind >> name) exported.insert(name);
  }
  // The whole set is compared, so one extra exported symbol fails the test just as a missing entry
  // point does.
  EXPECT_EQ(exported, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllMain",
                                             "DllRegisterServer", "DllUnregisterServer",
                                             "OstrelResourceDirectory"}));
  EXPECT_NE(run("readelf -d '" + library_path() + "'").find("Library soname: [Quorvane.ocx]"),
            std::string::npos);
}

// The order of the members matters: registry_file needs temp, registry_env needs registry_file,
// and the library is loaded with OSTREL_REGISTRY already pointing into the temporary folder.
// Destruction runs backwards, so the library is closed before the variable's guard and the folder
// go.
class Library : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so no entry point is looked up
  // through a null handle.
  void SetUp() override { ASSERT_TRUE(library) << library.error(); }

  TempDir temp;
  std::string registry_file = temp.at("registry.reg");
  ScopedEnv registry_env{"OSTREL_REGISTRY", registry_file};
  LoadedLibrary library;
};

TEST_F(Library, GivesTheFactoryOfQuorvaneOnly) {
  ComPtr<IClassFactory> factory;
  const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Near misses on purpose: an unknown class, an interface's identifier, the type library's
  // identifier and the null GUID.
  for (const CLSID* clsid : {&other, &DIID___Quorvane, &LIBID_Ostrel, &GUID_NULL}) {
    // Starts as a non-null marker, so that the null check below proves the call cleared the
    // pointer rather than left it alone.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(library.DllGetClassObject(*clsid, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
  }
  ASSERT_EQ(library.DllGetClassObject(CLSID_Quorvane, IID_IClassFactory, factory.put_void()), S_OK);
  ComPtr<IUnknown> made;
  // Any non-null outer object asks for aggregation, and the factory is simply one at hand.
  // IID_IUnknown is the one interface COM allows in such a request, so the refusal can only be
  // about aggregation.
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, made.put_void()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, made.put_void()), E_NOINTERFACE);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID__Quorvane, made.put_void()), S_OK);
}

TEST_F(Library, MayUnloadOnlyWhenNoObjectOrLockLives) {
  EXPECT_EQ(library.DllCanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(library.DllGetClassObject(CLSID_Quorvane, IID_IClassFactory, factory.put_void()), S_OK);
  ComPtr<IUnknown> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, first.put_void()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, second.put_void()), S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // With the factory gone, two objects and one server lock are left. They are taken away one at a
  // time below, and the answer must stay S_FALSE until the last of them is gone.
  factory = nullptr;
  EXPECT_EQ(library.DllCanUnloadNow(), S_FALSE);
  first = nullptr;
  EXPECT_EQ(library.DllCanUnloadNow(), S_FALSE);
  second = nullptr;
  EXPECT_EQ(library.DllCanUnloadNow(), S_FALSE);  // the lock
  // The lock was taken through a factory that no longer exists. It belongs to the library, so a
  // new factory can undo it.
  ASSERT_EQ(library.DllGetClassObject(CLSID_Quorvane, IID_IClassFactory, factory.put_void()), S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory = nullptr;
  EXPECT_EQ(library.DllCanUnloadNow(), S_OK);
}

// Register into a registry that already holds something, create by ProgID through the
// registry, drive by name, unregister: the registry file is as it was, byte for byte.
TEST_F(Library, RegistersCreatesByProgIdAndUnregistersToTheByte) {
  // One entry lies apart and one sits under CLSID, the parent key that registration shares.
  // Unregistering must therefore remove its own subkeys without taking the parent or its
  // neighbours along.
  com::registry::set_value(u"Unrelated\\Key", u"", Value::string(u"kept"));
  com::registry::set_value(u"CLSID\\{00000000-0000-0000-0000-000000000001}", u"",
                           Value::string(u"another class"));
  const std::string before = read_file(registry_file);

  ASSERT_EQ(library.DllRegisterServer(), S_OK);
  // The block that follows ends before CoUninitialize, so every COM pointer in it is released
  // while COM is still initialized.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(kQuorvaneProgID, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Quorvane);
    ComPtr<IDispatch> control;
    ASSERT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.put_void()),
        S_OK);

    // Written in lower case to show that name lookup ignores case. The string is a mutable local
    // because GetIDsOfNames takes non-const name pointers.
    std::u16string name = u"filename";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 0x68030004);
    com::Variant value = com::Variant::text(u"C:\\Data\\a.txt");
    // A plain struct copy that is never cleared here, so value has to outlive the Invoke that
    // reads it.
    VARIANT arg = value.raw();
    // Automation passes the new value of a property put as an argument named DISPID_PROPERTYPUT,
    // hence one argument and one named argument.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&arg, &named, 1, 1};
    ASSERT_EQ(
        control->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
        S_OK);
    com::Variant got;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Both flags together are what late-bound callers send when their syntax cannot tell a
    // property read from a method call.
    ASSERT_EQ(control->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none,
                              got.put(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(got.to_text().view(), u"C:\\Data\\a.txt");

    // The registered type library is found through the registry as well.
    ComPtr<ITypeLib> registered;
    // Major 12 and minor 0 select the 12.0 key under the library's identifier.
    ASSERT_EQ(LoadRegTypeLib(LIBID_Ostrel, 12, 0, 0, registered.put()), S_OK);
    EXPECT_EQ(registered->GetTypeInfoCount(), 3u);
  }
  CoUninitialize();

  ASSERT_EQ(library.DllUnregisterServer(), S_OK);
  EXPECT_EQ(read_file(registry_file), before);
}

// The registration data, value by value, in the standard form for an in-process control.
TEST_F(Library, WritesTheStandardRegistrationOfAControl) {
  ASSERT_EQ(library.DllRegisterServer(), S_OK);
  const std::u16string path = com::utf8_to_utf16_lossy(library_path());
  const std::u16string clsid = guid_text(CLSID_Quorvane), libid = guid_text(LIBID_Ostrel);
  const std::u16string key = u"CLSID\\" + clsid, lib = u"TypeLib\\" + libid + u"\\12.0";
  // OLE Automation's own marshaler, which works from a type library; that is why each interface
  // key below is also checked for its TypeLib and version.
  const std::u16string universal = u"{00020424-0000-0000-C000-000000000046}";
  struct Expected {
    std::u16string key;
    std::u16string name;
    std::u16string text;
  };
  // An empty name stands for the key's default value. The number after the path in ToolboxBitmap32
  // is the identifier of the bitmap resource, the same 30000 that the resource test reads.
  const Expected values[] = {
      {key, u"", u"Quorvane"},
      {key + u"\\InprocServer32", u"", path},
      {key + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {key + u"\\ProgID", u"", u"Ostrel.Quorvane"},
      {key + u"\\TypeLib", u"", libid},
      {key + u"\\Version", u"", u"12.0"},
      {key + u"\\MiscStatus", u"", u"0"},
      {key + u"\\MiscStatus\\1", u"", u"132497"},
      {key + u"\\ToolboxBitmap32", u"", path + u", 30000"},
      {u"Ostrel.Quorvane\\CLSID", u"", clsid},
      {lib, u"", u"Ostrel: a control that inspects and changes one file and one folder"},
      {lib + u"\\FLAGS", u"", u"2"},
      {lib + u"\\HELPDIR", u"", u""},
      {lib + u"\\0\\win32", u"", path},
  };
  auto hive = com::registry::snapshot();
  for (const Expected& e : values) {
    SCOPED_TRACE(com::utf16_to_utf8_lossy(e.key + u" " + e.name));
    auto value = hive->value(e.key, e.name);
    // Fatal, because the next line dereferences the value.
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, Value::string(e.text));
  }
  // Only the key's presence counts here, so no value is compared.
  EXPECT_TRUE(hive->has_key(key + u"\\Control"));
  for (const GUID* iid : {&IID__Quorvane, &DIID___Quorvane}) {
    const std::u16string ikey = u"Interface\\" + guid_text(*iid);
    EXPECT_EQ(hive->value(ikey + u"\\ProxyStubClsid32", u""), Value::string(universal));
    EXPECT_EQ(hive->value(ikey + u"\\TypeLib", u""), Value::string(libid));
    EXPECT_EQ(hive->value(ikey + u"\\TypeLib", u"Version"), Value::string(u"12.0"));
  }
  ASSERT_EQ(library.DllUnregisterServer(), S_OK);
  // A new snapshot is needed, since hive was taken before the library was unregistered.
  EXPECT_FALSE(com::registry::snapshot()->has_key(key));
}

TEST_F(Library, ARegistryThatCannotBeWrittenFailsRegistration) {
  // A registry file that cannot be parsed is never overwritten.
  {
    write_file(registry_file, "not a registry\n");
    const HRESULT hr = library.DllRegisterServer();
    EXPECT_EQ(hr, REGDB_E_WRITEREGDB) << std::hex << hr;
    EXPECT_EQ(read_file(registry_file), "not a registry\n");
  }
  // A registry whose folder is a plain file, which even root cannot write into.
  {
    // Replaces the fixture's registry path for this block only.
    ScopedEnv beneath_a_file("OSTREL_REGISTRY", temp.file("plain") + "/registry.reg");
    EXPECT_TRUE(fails_with(library.DllRegisterServer(), REGDB_E_WRITEREGDB,
                           ::testing::Not(::testing::IsEmpty())));
  }
}

// Reads four bytes, lowest first: 00 00 0A 00 gives 0x000A0000. Each byte is widened before its
// shift, so a high top byte never lands in a signed int's sign bit. There is no bounds check;
// callers first assert a size that covers at + 3.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

// Looks for the text as UTF-16 with the low byte first, so "O" becomes 4F 00. The match may start
// at any offset and needs no terminator, so a text inside a longer one counts too.
bool holds_text(const std::vector<uint8_t>& bytes, std::u16string_view text) {
  std::vector<uint8_t> pattern;
  for (char16_t c : text) {
    pattern.push_back(static_cast<uint8_t>(c));
    pattern.push_back(static_cast<uint8_t>(c >> 8));
  }
  return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) != bytes.end();
}

TEST(LibraryResources, TheVersionRecordBitmapAndPicture) {
  const std::string path = library_path();
  // VS_VERSION_INFO: the fixed part follows the 6-byte node header and the padded key.
  auto version = com::read_library_resource(path, "VERSION", 1);
  // The header's 6 bytes and the key's 16 UTF-16 units, its null included, make 38, padded to 40.
  // The fixed part adds 52, which gives 92 and covers every offset read below.
  ASSERT_GE(version.size(), 92u);
  EXPECT_EQ(u32(version, 40), 0xFEEF04BDu);
  // The major number is in the upper 16 bits and the minor in the lower, so 0x000A0000 reads as 10
  // and 0.
  EXPECT_EQ(u32(version, 48), 0x000A0000u);  // file version 10.0
  EXPECT_EQ(u32(version, 52), 0u);           // .0.0
  EXPECT_EQ(u32(version, 56), 0x000A0000u);  // product version 10.0
  EXPECT_EQ(u32(version, 60), 0u);
  EXPECT_EQ(u32(version, 68), 0u);  // no file flags
  EXPECT_EQ(u32(version, 72), 4u);  // 32-bit Windows
  EXPECT_EQ(u32(version, 76), 2u);  // a dynamic-link library
  for (std::u16string_view text :
       {u"040904B0", u"CompanyName", u"ProductName", u"Ostrel", u"InternalName",
        u"OriginalFilename", u"Quorvane.ocx", u"OLESelfRegister", u"Translation"})
    EXPECT_TRUE(holds_text(version, text)) << com::utf16_to_utf8_lossy(text);

  // The toolbox bitmap, stored as the platform stores bitmaps: the DIB without its file header.
  auto bitmap = com::read_library_resource(path, "BITMAP", 30000);
  // A 40-byte header, then 15 rows of 16 pixels at 3 bytes each. A row is 48 bytes, already a
  // multiple of four, so no row padding is added: 40 + 720 = 760.
  ASSERT_GE(bitmap.size(), 40u + 16 * 15 * 3);
  EXPECT_EQ(u32(bitmap, 0), 40u);
  EXPECT_EQ(u32(bitmap, 4), 16u);
  EXPECT_EQ(u32(bitmap, 8), 15u);
  // The bit count is a 16-bit field, so two bytes are joined here instead of calling u32.
  EXPECT_EQ(bitmap[14] | bitmap[15] << 8, 24);
  // Zero means uncompressed pixels, which the size worked out above relies on.
  EXPECT_EQ(u32(bitmap, 16), 0u);

  auto picture = com::read_library_resource(path, "PICTURE", 1);
  // The 6-byte signature and the 7-byte screen descriptor, whose first two fields are the width
  // and height, each 16 bits with the low byte first.
  ASSERT_GE(picture.size(), 13u);
  EXPECT_EQ(std::string(picture.begin(), picture.begin() + 6), "GIF89a");
  EXPECT_EQ(picture[6] | picture[7] << 8, 30);
  EXPECT_EQ(picture[8] | picture[9] << 8, 30);
}

}  // namespace
}  // namespace ostrel::testing
