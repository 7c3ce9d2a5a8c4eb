// The type library model with what automation objects describe beyond the control's library:
// enums, coclasses, optional parameters with defaults, references to the library's own types and
// pointers to interface pointers. It survives encoding, and reads back through ITypeInfo as a
// late-bound client reads it.
#include <gtest/gtest.h>

#include <functional>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"
#include "sample_library.h"

namespace ostrel::testing {
namespace {

using com::Bstr;
using com::ComPtr;
using Model = com::TypeLibraryModel;

// Callers pass the encoded bytes as a temporary that is gone by the next statement, so the loaded
// library has to stand without them.
ComPtr<ITypeLib> load(const std::vector<uint8_t>& bytes) {
  ComPtr<ITypeLib> lib;
  EXPECT_EQ(OstrelLoadTypeLibFromMemory(bytes.data(), bytes.size(), lib.put()), S_OK);
  return lib;
}

ComPtr<ITypeInfo> type(ITypeLib& lib, UINT index) {
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(lib.GetTypeInfo(index, info.put()), S_OK);
  return info;
}

// MEMBERID_NIL asks for the documentation of the type itself instead of one of its members.
std::u16string name_of(ITypeInfo& info) {
  Bstr name;
  EXPECT_EQ(info.GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
  return name.str();
}

// Follows a type reference to its name. A reference that cannot be resolved gives "?", so the
// comparison in the test fails with a readable value.
std::u16string referenced_name(ITypeInfo& info, HREFTYPE ref) {
  ComPtr<ITypeInfo> target;
  if (FAILED(info.GetRefTypeInfo(ref, target.put()))) return u"?";
  return name_of(*target);
}

// The function of `info` with identifier `id` and kind `kind`; the caller releases it.
FUNCDESC* function(ITypeInfo& info, MEMBERID id, INVOKEKIND kind) {
  TYPEATTR* attr = nullptr;
  EXPECT_EQ(info.GetTypeAttr(&attr), S_OK);
  // The count is copied out because `attr` is no longer valid once it has been released.
  WORD count = attr->cFuncs;
  info.ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* d = nullptr;
    EXPECT_EQ(info.GetFuncDesc(i, &d), S_OK);
    // The identifier alone is not enough: the get and the put of a property share one and differ
    // in their kind. Descriptions that do not match are released before the search moves on.
    if (d->memid == id && d->invkind == kind) return d;
    info.ReleaseFuncDesc(d);
  }
  ADD_FAILURE() << "no function " << id;
  return nullptr;
}

TEST(TypeLibraryModel, ALibraryWithEnumsAndDefaultsSurvivesEncodingInTheExtendedFormat) {
  const std::vector<uint8_t> bytes = com::encode_type_library(sample::sample_library());
  ASSERT_GT(bytes.size(), 8u);
  // The version is two little-endian 16-bit numbers, the major one at byte 4 and the minor one at
  // byte 6.
  EXPECT_EQ(bytes[4] | (bytes[5] << 8), 1);  // format 1.1
  EXPECT_EQ(bytes[6] | (bytes[7] << 8), 1);
  // Decoding and encoding again must give identical bytes, so anything the decoder dropped or the
  // encoder reordered would show.
  EXPECT_EQ(com::encode_type_library(com::decode_type_library(bytes.data(), bytes.size())), bytes);
  // Every truncation is refused rather than read past its end.
  for (size_t size = 0; size < bytes.size(); size += 7) {
    ComPtr<ITypeLib> lib;
    EXPECT_NE(OstrelLoadTypeLibFromMemory(bytes.data(), size, lib.put()), S_OK) << size;
  }
  std::vector<uint8_t> later = bytes;
  // Only the low byte of the minor version changes, making the format 1.2; a reader has to refuse
  // a newer format even when the rest is well formed.
  later[6] = 2;
  ComPtr<ITypeLib> lib;
  EXPECT_EQ(OstrelLoadTypeLibFromMemory(later.data(), later.size(), lib.put()), TYPE_E_UNSUPFORMAT);
}

TEST(TypeLibraryModel, AnEnumHandsOutItsConstantsWithNamesValuesAndDescriptions) {
  ComPtr<ITypeLib> lib = load(com::encode_type_library(sample::sample_library()));
  TYPEKIND kind{};
  ASSERT_EQ(lib->GetTypeInfoType(sample::kModeEnum, &kind), S_OK);
  EXPECT_EQ(kind, TKIND_ENUM);
  ComPtr<ITypeInfo> mode = type(*lib, sample::kModeEnum);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(mode->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->cVars, 3);
  EXPECT_EQ(attr->cFuncs, 0);
  mode->ReleaseTypeAttr(attr);

  VARDESC* var = nullptr;
  // Index 1 is the second of three constants. Its `memid` serves the name and description lookups
  // below, so the description is released only after them.
  ASSERT_EQ(mode->GetVarDesc(1, &var), S_OK);
  EXPECT_EQ(var->varkind, VAR_CONST);
  EXPECT_EQ(var->lpvarValue->vt, VT_I4);
  EXPECT_EQ(var->lpvarValue->lVal, sample::ModeWrite);
  Bstr names[2];
  UINT count = 0;
  ASSERT_EQ(mode->GetNames(var->memid, names[0].put(), 2, &count), S_OK);
  // A constant has no parameters, so its own name is the only one returned although there is room
  // for two.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(names[0].view(), u"ModeWrite");
  Bstr doc;
  ASSERT_EQ(mode->GetDocumentation(var->memid, nullptr, doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(doc.view(), u"Open for Write");
  mode->ReleaseVarDesc(var);
  // Valid indexes run from 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(mode->GetVarDesc(3, &var), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeLibraryModel, ParametersCarryTheirNamesDefaultsAndReferencedTypes) {
  ComPtr<ITypeLib> lib = load(com::encode_type_library(sample::sample_library()));
  ComPtr<ITypeInfo> info = type(*lib, sample::kISample);
  FUNCDESC* open = function(*info, sample::kOpen, INVOKE_FUNC);
  ASSERT_TRUE(open);
  // The count includes the return value: four parameters that a caller can give, and the result.
  // Three of them are optional.
  ASSERT_EQ(open->cParams, 5);
  EXPECT_EQ(open->cParamsOpt, 3);
  const ELEMDESC* p = open->lprgelemdescParam;

  EXPECT_EQ(p[0].tdesc.vt, VT_BSTR);
  EXPECT_FALSE(p[0].paramdesc.pparamdescex);
  ASSERT_EQ(p[1].tdesc.vt, VT_USERDEFINED);
  EXPECT_EQ(referenced_name(*info, p[1].tdesc.hreftype), u"SampleMode");

  // One expected default: the parameter's index, the type its value must have, and a check that
  // reads the union member belonging to that type.
  struct Default {
    int param;
    VARTYPE vt;
    std::function<bool(const VARIANT&)> holds;
  };
  const Default defaults[] = {
      {1, VT_I4, [](const VARIANT& v) { return v.lVal == sample::ModeRead; }},
      {2, VT_BOOL, [](const VARIANT& v) { return v.boolVal == VARIANT_FALSE; }},
      {3, VT_BSTR, [](const VARIANT& v) { return std::u16string_view(v.bstrVal) == u"none"; }},
  };
  for (const Default& d : defaults) {
    SCOPED_TRACE(d.param);
    const PARAMDESC& desc = p[d.param].paramdesc;
    EXPECT_EQ(desc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
    ASSERT_TRUE(desc.pparamdescex);
    EXPECT_EQ(desc.pparamdescex->varDefaultValue.vt, d.vt);
    EXPECT_TRUE(d.holds(desc.pparamdescex->varDefaultValue));
  }
  // [out, retval] ISample**: a pointer to a pointer to the library's interface.
  EXPECT_EQ(p[4].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  // Each level is asserted before the next is followed, because `lptdesc` holds a pointer only
  // when the type is VT_PTR.
  ASSERT_EQ(p[4].tdesc.vt, VT_PTR);
  ASSERT_EQ(p[4].tdesc.lptdesc->vt, VT_PTR);
  ASSERT_EQ(p[4].tdesc.lptdesc->lptdesc->vt, VT_USERDEFINED);
  EXPECT_EQ(referenced_name(*info, p[4].tdesc.lptdesc->lptdesc->hreftype), u"ISample");
  // `p` points into this description, so the release has to follow the last use of it.
  info->ReleaseFuncDesc(open);

  // GetNames fills an array of BSTR, and the address of the first Bstr stands for that array. This
  // works only while a Bstr holds nothing but its one pointer.
  Bstr names[8];
  UINT count = 0;
  ASSERT_EQ(info->GetNames(sample::kOpen, names[0].put(), 8, &count), S_OK);
  // The member's own name comes first, followed by its five parameters, the return value among
  // them.
  ASSERT_EQ(count, 6u);
  const char16_t* expected[] = {u"Open", u"Name", u"Mode", u"Create", u"Tag", u"result"};
  for (UINT i = 0; i < count; ++i) EXPECT_EQ(names[i].view(), expected[i]);
  for (Bstr& n : names) n.reset();

  FUNCDESC* new_enum = function(*info, DISPID_NEWENUM, INVOKE_PROPERTYGET);
  ASSERT_TRUE(new_enum);
  EXPECT_EQ(new_enum->wFuncFlags, FUNCFLAG_FRESTRICTED | FUNCFLAG_FHIDDEN);
  EXPECT_EQ(new_enum->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_UNKNOWN);
  info->ReleaseFuncDesc(new_enum);

  Bstr doc;
  ASSERT_EQ(info->GetDocumentation(sample::kOpen, nullptr, doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(doc.view(), u"Opens a sample by name");
}

TEST(TypeLibraryModel, ACoclassNamesItsDefaultInterfaceAndADualItsInterfaceHalf) {
  ComPtr<ITypeLib> lib = load(com::encode_type_library(sample::sample_library()));
  ComPtr<ITypeInfo> coclass = type(*lib, sample::kSampleClass);
  HREFTYPE ref = 0;
  INT flags = 0;
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
  ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(referenced_name(*coclass, ref), u"ISample");

  ComPtr<ITypeInfo> dual = type(*lib, sample::kISample);
  ComPtr<ITypeInfo> half;
  // For a dual interface, the reference -1 leads from the dispatch view of the type to its vtable
  // interface.
  ASSERT_EQ(dual->GetRefTypeInfo(static_cast<HREFTYPE>(-1), half.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(half->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  // The vtable size counts the seven slots of IDispatch and one for each function of the interface
  // itself: with two functions it would be nine pointers.
  EXPECT_EQ(attr->cbSizeVft, (7 + attr->cFuncs) * sizeof(void*));
  half->ReleaseTypeAttr(attr);
}

TEST(TypeLibraryModel, AModelThatCouldNotBeReadBackIsRefused) {
  // One way to spoil a good model. `change` breaks a single rule, so a refusal can be put down to
  // that rule.
  struct Fault {
    const char* what;
    std::function<void(Model&)> change;
  };
  // Gives a reference into the model passed in, so the edits below change that model. Index 3 is
  // Open, the member whose parameters have defaults: 0 has none, 1 is a number, 2 a Boolean, and 4
  // the returned pointer to a pointer.
  auto open = [](Model& m) -> Model::Function& { return m.types[sample::kISample].functions[3]; };
  const Fault faults[] = {
      {"a default without its flag", [&](Model& m) { open(m).params[1].flags = PARAMFLAG_FIN; }},
      {"the flag without a default",
       [&](Model& m) { open(m).params[0].flags |= PARAMFLAG_FHASDEFAULT; }},
      {"a Boolean default that is neither True nor False",
       [&](Model& m) { open(m).params[2].default_value.integer = 5; }},
      {"text in a number", [&](Model& m) { open(m).params[1].default_value.text = u"1"; }},
      {"a reference to a missing type", [&](Model& m) { open(m).params[1].ref = Model::local(9); }},
      {"a pointer to a pointer to a missing type",
       [&](Model& m) { open(m).params[4].ref = Model::local(9); }},
      {"constants in an interface",
       [](Model& m) {
         // Borrows the enum's valid constants, so that their place in an interface is the only
         // thing wrong.
         m.types[sample::kISample].variables = m.types[sample::kModeEnum].variables;
       }},
      {"an enum with functions",
       [](Model& m) {
         m.types[sample::kModeEnum].functions = m.types[sample::kISample].functions;
       }},
      {"a constant without a value",
       [](Model& m) { m.types[sample::kModeEnum].variables[0].value = {}; }},
      {"two constants of one identifier",
       [](Model& m) {
         auto& vars = m.types[sample::kModeEnum].variables;
         vars[1].memid = vars[0].memid;
       }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    // A fresh model for each fault keeps one change from hiding behind an earlier one.
    Model m = sample::sample_library();
    f.change(m);
    EXPECT_THROW(com::encode_type_library(m), com::ComError);
  }
}

}  // namespace
}  // namespace ostrel::testing
