// The type library's bytes: they survive decoding and encoding unchanged, and damaged bytes
// (truncated, altered, or no type library at all) are refused with a type-library status and a
// description, never read out of bounds (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <fstream>

#include "expect_failure.h"
#include "library_fixture.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/resources.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"
#include "temp_dir.h"

namespace ostrel::testing {
namespace {

using com::ComPtr;

std::vector<uint8_t> library_bytes() {
  return com::read_library_resource(library_path(), "TYPELIB", 1);
}

bool is_type_library_status(HRESULT hr) {
  return hr == TYPE_E_CANTLOADLIBRARY || hr == TYPE_E_INVDATAREAD || hr == TYPE_E_UNSUPFORMAT;
}

// Loads `bytes`; a library that loads is read through, so that damage that passes the checks
// is still read within bounds.
HRESULT load(const std::vector<uint8_t>& bytes) {
  ComPtr<ITypeLib> lib;
  HRESULT hr = OstrelLoadTypeLibFromMemory(bytes.data(), bytes.size(), lib.put());
  if (FAILED(hr)) {
    EXPECT_FALSE(lib);
    return hr;
  }
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> info;
    lib->GetTypeInfo(i, info.put());
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) continue;
    for (UINT f = 0; f < attr->cFuncs; ++f) {
      FUNCDESC* desc = nullptr;
      if (SUCCEEDED(info->GetFuncDesc(f, &desc))) info->ReleaseFuncDesc(desc);
    }
    for (UINT r = 0; r < attr->cImplTypes; ++r) {
      HREFTYPE ref = 0;
      ComPtr<ITypeInfo> other;
      if (SUCCEEDED(info->GetRefTypeOfImplType(r, &ref))) info->GetRefTypeInfo(ref, other.put());
    }
    info->ReleaseTypeAttr(attr);
  }
  return hr;
}

TEST(TypeLibraryBytes, SurviveDecodingAndEncodingUnchanged) {
  const std::vector<uint8_t> bytes = library_bytes();
  EXPECT_EQ(com::encode_type_library(com::decode_type_library(bytes.data(), bytes.size())), bytes);
}

TEST(TypeLibraryBytes, EveryTruncationIsRefusedWithADescription) {
  const std::vector<uint8_t> bytes = library_bytes();
  for (size_t size = 0; size < bytes.size(); ++size) {
    const HRESULT hr = load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size));
    ASSERT_TRUE(is_type_library_status(hr)) << size << " " << std::hex << hr;
    ASSERT_FALSE(error_info_description().empty()) << size;
  }
}

TEST(TypeLibraryBytes, AlteredBytesAreRefusedOrReadWithinBounds) {
  const std::vector<uint8_t> bytes = library_bytes();
  for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
    for (size_t at = 0; at < bytes.size(); ++at) {
      std::vector<uint8_t> altered = bytes;
      altered[at] ^= mask;
      const HRESULT hr = load(altered);
      // Some bytes are free text or numbers that any value fits; the rest must be refused.
      ASSERT_TRUE(hr == S_OK || is_type_library_status(hr)) << at << " " << std::hex << hr;
    }
  }
}

TEST(TypeLibraryBytes, EachFaultHasItsStatus) {
  const std::vector<uint8_t> bytes = library_bytes();
  struct Fault {
    const char* what;
    size_t at;
    uint8_t value;
    HRESULT expected;
  };
  const Fault faults[] = {
      {"another magic", 0, 'X', TYPE_E_CANTLOADLIBRARY},
      {"a later format", 4, 2, TYPE_E_UNSUPFORMAT},
      {"a wrong size", 8, static_cast<uint8_t>(bytes[8] + 1), TYPE_E_INVDATAREAD},
      {"an unknown target system", 32, 9, TYPE_E_INVDATAREAD},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    std::vector<uint8_t> altered = bytes;
    altered[f.at] = f.value;
    EXPECT_EQ(load(altered), f.expected);
  }
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_EQ(load(longer), TYPE_E_INVDATAREAD);
  EXPECT_EQ(OstrelLoadTypeLibFromMemory(nullptr, 0, ComPtr<ITypeLib>().put()),
            TYPE_E_CANTLOADLIBRARY);
}

TEST(TypeLibraryBytes, AModelThatCouldNotBeReadBackIsNotEncoded) {
  const std::vector<uint8_t> bytes = library_bytes();
  com::TypeLibraryModel model = com::decode_type_library(bytes.data(), bytes.size());
  model.types[1].impls[0].ref = 7;  // no such type
  EXPECT_THROW(com::encode_type_library(model), com::ComError);
  model = com::decode_type_library(bytes.data(), bytes.size());
  model.types[0].functions[1].memid = model.types[0].functions[0].memid;  // two gets alike
  model.types[0].functions[1].invkind = INVOKE_PROPERTYGET;
  EXPECT_THROW(com::encode_type_library(model), com::ComError);
}

// Dispatch calls a function-table slot only for the signatures it knows how to call; any other
// is refused before the instance is touched (its function table here has no function at all).
TEST(TypeLibraryBytes, ASignatureDispatchCannotCallIsRefusedBeforeAnyCall) {
  const std::vector<uint8_t> bytes = library_bytes();
  com::TypeLibraryModel model = com::decode_type_library(bytes.data(), bytes.size());
  com::TypeLibraryModel::Function& f = model.types[0].functions[0];
  f.result = VT_I4;  // a function that returns a Long rather than an HRESULT
  const std::vector<uint8_t> changed = com::encode_type_library(model);
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(OstrelLoadTypeLibFromMemory(changed.data(), changed.size(), lib.put()), S_OK);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(lib->GetTypeInfo(0, info.put()), S_OK);

  void* const no_functions[64] = {};
  struct {
    void* const* table;
  } instance{no_functions};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  const WORD kind = static_cast<WORD>(f.invkind);  // DISPATCH_* has INVOKEKIND's values
  EXPECT_EQ(info->Invoke(&instance, f.memid, kind, &none, nullptr, nullptr, nullptr),
            DISP_E_BADVARTYPE);
}

TEST(LoadTypeLibFromFiles, ReadsALibraryFileOrABareTypeLibraryAndRefusesTheRest) {
  TempDir temp;
  const std::vector<uint8_t> bytes = library_bytes();
  const std::string bare = temp.file("Ostrel.tlb", std::string(bytes.begin(), bytes.end()));
  const std::string cut =
      temp.file("cut.tlb", std::string(bytes.begin(), bytes.begin() + bytes.size() / 2));
  const std::string text = temp.file("notes.txt", "just some text\n");
  const std::string no_resources = build_dir() + "/lib/libostrel-com.so";

  struct Case {
    std::string path;
    HRESULT expected;
  };
  const Case cases[] = {
      {library_path(), S_OK},
      {bare, S_OK},
      {cut, TYPE_E_INVDATAREAD},
      {text, TYPE_E_CANTLOADLIBRARY},
      {no_resources, TYPE_E_CANTLOADLIBRARY},
      {temp.at("missing.ocx"), TYPE_E_CANTLOADLIBRARY},
      {temp.path(), TYPE_E_CANTLOADLIBRARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ComPtr<ITypeLib> lib;
    const std::u16string path = com::utf8_to_utf16_lossy(c.path);
    EXPECT_EQ(LoadTypeLib(path.c_str(), lib.put()), c.expected);
    EXPECT_EQ(static_cast<bool>(lib), c.expected == S_OK);
    if (FAILED(c.expected)) {
      EXPECT_FALSE(error_info_description().empty());
    }
  }
}

TEST(TypeLibraryRegistration, UnregisteringWhatIsNotRegisteredFails) {
  TempDir temp;
  ScopedEnv registry("OSTREL_REGISTRY", temp.at("registry.reg"));
  EXPECT_EQ(UnRegisterTypeLib(LIBID_stdole2, 12, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
  ComPtr<ITypeLib> lib;
  EXPECT_EQ(LoadRegTypeLib(LIBID_stdole2, 2, 0, 0, lib.put()), TYPE_E_LIBNOTREGISTERED);
}

}  // namespace
}  // namespace ostrel::testing
