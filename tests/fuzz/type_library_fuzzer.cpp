// The type-library loader on arbitrary resource bytes. A library it loads is then read the way
// a host reads one (attributes, every function, names, documentation, implemented types), so
// the objects built from damaged bytes are exercised too, and it must re-encode to bytes that
// load to the same library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_environment.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"

using namespace ostrel;

namespace {

// Loads the bytes as a type library, walks what the loaded objects hand out, then decodes the same
// bytes into a model to check the encoder against the decoder. read_library calls read_type for
// the library's types, and that calls read_function and read_variable for their members. The walk
// mostly drops the answers, as it is there to make the objects produce them, and it gives
// descriptors and strings back through their matching release calls.
void read_function(ITypeInfo& info, UINT index) {
  FUNCDESC* desc = nullptr;
  if (FAILED(info.GetFuncDesc(index, &desc))) return;
  BSTR names[8] = {};
  UINT count = 0;
  if (SUCCEEDED(info.GetNames(desc->memid, names, 8, &count))) {
    fuzz::require(count <= 8, "GetNames fills no more names than it is given room for");
    for (UINT i = 0; i < count; ++i) {
      // The first name is the member's own, so it can be sent back through GetIDsOfNames; the
      // others belong to parameters.
      if (i == 0 && names[0]) {
        LPOLESTR name = names[0];
        MEMBERID id = 0;
        info.GetIDsOfNames(&name, 1, &id);
      }
      SysFreeString(names[i]);
    }
  }
  BSTR name = nullptr, doc = nullptr, help = nullptr;
  DWORD context = 0;
  if (SUCCEEDED(info.GetDocumentation(desc->memid, &name, &doc, &context, &help))) {
    SysFreeString(name);
    SysFreeString(doc);
    SysFreeString(help);
  }
  for (SHORT p = 0; p < desc->cParams; ++p) {
    const ELEMDESC& param = desc->lprgelemdescParam[p];
    // A referenced type is looked up wherever it ends the chain of pointers.
    const TYPEDESC* t = &param.tdesc;
    while (t->vt == VT_PTR) t = t->lptdesc;
    // hreftype shares a union with lptdesc, so it may be read only once the type is known to be
    // VT_USERDEFINED.
    if (t->vt == VT_USERDEFINED) {
      com::ComPtr<ITypeInfo> referenced;
      info.GetRefTypeInfo(t->hreftype, referenced.put());
    }
    // Reading the type touches the memory behind the default value, which lets a sanitizer see a
    // bad pointer.
    if (param.paramdesc.pparamdescex) (void)param.paramdesc.pparamdescex->varDefaultValue.vt;
  }
  // param and t point into desc, so the release has to follow their last use.
  info.ReleaseFuncDesc(desc);
}

void read_variable(ITypeInfo& info, UINT index) {
  VARDESC* desc = nullptr;
  if (FAILED(info.GetVarDesc(index, &desc))) return;
  BSTR name = nullptr;
  UINT count = 0;
  if (SUCCEEDED(info.GetNames(desc->memid, &name, 1, &count)) && count) SysFreeString(name);
  (void)desc->lpvarValue->vt;
  info.ReleaseVarDesc(desc);
}

void read_type(ITypeLib& lib, UINT index) {
  com::ComPtr<ITypeInfo> info;
  if (FAILED(lib.GetTypeInfo(index, info.put()))) return;
  TYPEKIND kind{};
  lib.GetTypeInfoType(index, &kind);
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return;
  for (UINT f = 0; f < attr->cFuncs; ++f) read_function(*info, f);
  for (UINT v = 0; v < attr->cVars; ++v) read_variable(*info, v);
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    HREFTYPE ref = 0;
    INT flags = 0;
    info->GetImplTypeFlags(i, &flags);
    // Without a reference there is nothing to resolve, but the remaining implemented types are
    // still tried.
    if (FAILED(info->GetRefTypeOfImplType(i, &ref))) continue;
    com::ComPtr<ITypeInfo> implemented;
    info->GetRefTypeInfo(ref, implemented.put());
  }
  com::ComPtr<ITypeInfo> by_guid;
  // The GUID lies inside attr, so this lookup comes before ReleaseTypeAttr.
  lib.GetTypeInfoOfGuid(attr->guid, by_guid.put());
  info->ReleaseTypeAttr(attr);
}

void read_library(ITypeLib& lib) {
  TLIBATTR* attr = nullptr;
  if (SUCCEEDED(lib.GetLibAttr(&attr))) lib.ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr, help = nullptr;
  DWORD context = 0;
  // The index -1 asks for the documentation of the library itself, not of one of its types.
  if (SUCCEEDED(lib.GetDocumentation(-1, &name, &doc, &context, &help))) {
    SysFreeString(name);
    SysFreeString(doc);
    SysFreeString(help);
  }
  const UINT count = lib.GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) read_type(lib, i);
}

}  // namespace

// libFuzzer calls this once before the first input, so the environment is set before a load can
// consult the registry.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::isolate_registry();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  com::ComPtr<ITypeLib> lib;
  const HRESULT loaded = OstrelLoadTypeLibFromMemory(data, size, lib.put());
  if (FAILED(loaded)) {
    fuzz::require(!lib, "a failed load hands out no library");
    return 0;
  }
  fuzz::require(static_cast<bool>(lib), "a load that succeeds hands out a library");
  read_library(*lib);

  com::TypeLibraryModel model;
  try {
    model = com::decode_type_library(data, size);
  } catch (const com::ComError&) {
    // require(false) aborts, so the code below does not run with an empty model.
    fuzz::require(false, "bytes that load also decode");
  }
  std::vector<uint8_t> encoded;
  try {
    encoded = com::encode_type_library(model);
  } catch (const com::ComError&) {
    fuzz::require(false, "a decoded library can be encoded");
  }
  try {
    const std::vector<uint8_t> again =
        com::encode_type_library(com::decode_type_library(encoded.data(), encoded.size()));
    // Compares two encodings with each other and not with data, so the input need not be laid out
    // the way the encoder lays it out.
    fuzz::require(again == encoded, "a library survives encoding and decoding");
  } catch (const com::ComError&) {
    fuzz::require(false, "an encoded library decodes");
  }
  return 0;
}
