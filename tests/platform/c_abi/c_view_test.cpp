// The C headers describe the same ABI as the runtime's C++ declarations: every size, offset,
// function-table slot, interface identifier and constant that the C view states is held
// against the C++ one.
#include "c_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "ostrel/com/call_record.h"
#include "ostrel/com/enumerator.h"
#include "ostrel/com/ocidl.h"
#include "ostrel/com/typelib.h"
#include "ostrel/forms/container.h"

namespace {

// A virtual method's slot, read from its member pointer as the Itanium C++ ABI stores it: one
// more than the byte offset of its entry in the function table.
template <typename Method>
size_t slot_of(Method method) {
  // Mirrors the two words of a member pointer: the function part, then the adjustment to the
  // object's address, which isn't needed here.
  struct {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  } raw;
  // The copy below reads sizeof raw bytes from the member pointer, so a compiler with another
  // representation must stop the build here.
  static_assert(sizeof(raw) == sizeof(method));
  std::memcpy(&raw, &method, sizeof raw);
  // A virtual method is stored as an odd number, one more than a multiple of the pointer size; the
  // address of an ordinary function would normally fail this check.
  EXPECT_EQ(raw.pointer % sizeof(void*), 1u) << "not a virtual method";
  // With 8-byte pointers a stored 49 means byte offset 48, which is slot 6.
  return (raw.pointer - 1) / sizeof(void*);
}

// The same macros as in the C file, so that one list of types and fields is expanded twice: there
// with the C declarations, here with the C++ ones. The braces fit both an array of structs and a
// map.
#define ABI_SIZE(type) \
  { #type, sizeof(type) }
#define ABI_FIELD(type, field) \
  { #type "." #field, offsetof(type, field) }

TEST(CView, SizesAndOffsetsAreTheRuntimes) {
  // Keyed by the text the macros make of each type and field, which is the same on both sides.
  const std::map<std::string, size_t> expected = {
#include "abi_layouts.h"
  };
  const CView view = c_view();
  // Equal counts catch an entry that only one side has, which the loop alone would miss when the C
  // side is the shorter. A name listed twice fails here as well, since the map keeps it once.
  ASSERT_EQ(view.layout_count, expected.size());
  for (size_t i = 0; i < view.layout_count; ++i)
    EXPECT_EQ(view.layouts[i].value, expected.at(view.layouts[i].name)) << view.layouts[i].name;
}

TEST(CView, FunctionTableSlotsAreTheClasses) {
  // These keys are typed by hand and must match what SLOT builds in the C file, table name, dot
  // and method. The numbers come from the C++ classes, so the order of their virtual methods is
  // what is being tested.
  const std::map<std::string, size_t> expected = {
      {"IDispatchVtbl.Invoke", slot_of(&IDispatch::Invoke)},
      {"ITypeInfoVtbl.GetNames", slot_of(&ITypeInfo::GetNames)},
      {"ITypeInfoVtbl.ReleaseFuncDesc", slot_of(&ITypeInfo::ReleaseFuncDesc)},
      {"IConnectionPointVtbl.Unadvise", slot_of(&IConnectionPoint::Unadvise)},
      {"IPersistPropertyBagVtbl.Save", slot_of(&IPersistPropertyBag::Save)},
      {"IOstrelSiteVtbl.SetControlWidth", slot_of(&IOstrelSite::SetControlWidth)},
      {"IOstrelControlVtbl.GetExtent", slot_of(&IOstrelControl::GetExtent)},
      {"IPropertyBagVtbl.Write", slot_of(&IPropertyBag::Write)},
      {"IErrorInfoVtbl.GetDescription", slot_of(&IErrorInfo::GetDescription)},
      {"ITypeInfoVtbl.GetVarDesc", slot_of(&ITypeInfo::GetVarDesc)},
      {"ITypeInfoVtbl.ReleaseVarDesc", slot_of(&ITypeInfo::ReleaseVarDesc)},
      {"ITypeLibVtbl.GetTypeInfoType", slot_of(&ITypeLib::GetTypeInfoType)},
      {"ITypeLibVtbl.ReleaseTLibAttr", slot_of(&ITypeLib::ReleaseTLibAttr)},
      {"IEnumVARIANTVtbl.Next", slot_of(&IEnumVARIANT::Next)},
      {"IEnumVARIANTVtbl.Clone", slot_of(&IEnumVARIANT::Clone)},
  };
  const CView view = c_view();
  // A slot added to one list and not to the other stops the test here.
  ASSERT_EQ(view.slot_count, expected.size());
  // at throws on a name the map lacks, so a misspelt key fails the test instead of being passed
  // over.
  for (size_t i = 0; i < view.slot_count; ++i)
    EXPECT_EQ(view.slots[i].index, expected.at(view.slots[i].name)) << view.slots[i].name;
}

TEST(CView, InterfaceIdentifiersAreTheRuntimes) {
  // Holds addresses of the identifiers as the C++ headers declare them, under the names used in
  // the C list.
  const std::map<std::string, const IID*> expected = {
      {"IUnknown", &IID_IUnknown},
      {"IClassFactory", &IID_IClassFactory},
      {"IDispatch", &IID_IDispatch},
      {"ITypeInfo", &IID_ITypeInfo},
      {"ITypeLib", &IID_ITypeLib},
      {"IEnumVARIANT", &IID_IEnumVARIANT},
      {"IErrorInfo", &IID_IErrorInfo},
      {"IConnectionPointContainer", &IID_IConnectionPointContainer},
      {"IConnectionPoint", &IID_IConnectionPoint},
      {"IPropertyNotifySink", &IID_IPropertyNotifySink},
      {"IPersist", &IID_IPersist},
      {"IPersistPropertyBag", &IID_IPersistPropertyBag},
      {"IPropertyBag", &IID_IPropertyBag},
      {"IErrorLog", &IID_IErrorLog},
      {"IOstrelSite", &IID_IOstrelSite},
      {"IOstrelControl", &IID_IOstrelControl},
  };
  const CView view = c_view();
  ASSERT_EQ(view.iid_count, expected.size());
  // The contents are compared, not the addresses, so the two sides need not share one object.
  for (size_t i = 0; i < view.iid_count; ++i)
    EXPECT_EQ(std::memcmp(view.iids[i].iid, expected.at(view.iids[i].name), sizeof(IID)), 0)
        << view.iids[i].name;
}

TEST(CView, ConstantsAreTheRuntimes) {
  // The conversion to long long keeps the sign, as the casts in the C file do, so error codes with
  // the top bit set match only when both sides give them the same signedness.
  const std::map<std::string, long long> expected = {
      {"VT_BSTR", VT_BSTR},
      {"VT_BOOL", VT_BOOL},
      {"VT_DATE", VT_DATE},
      {"VT_I8", VT_I8},
      {"VT_BYREF", VT_BYREF},
      {"DISP_E_EXCEPTION", DISP_E_EXCEPTION},
      {"DISP_E_UNKNOWNNAME", DISP_E_UNKNOWNNAME},
      {"DISP_E_MEMBERNOTFOUND", DISP_E_MEMBERNOTFOUND},
      {"RPC_E_WRONG_THREAD", RPC_E_WRONG_THREAD},
      {"CO_E_CLASSSTRING", CO_E_CLASSSTRING},
      {"DISPID_PROPERTYPUT", DISPID_PROPERTYPUT},
      {"COINIT_APARTMENTTHREADED", COINIT_APARTMENTTHREADED},
      {"DISP_E_PARAMNOTFOUND", DISP_E_PARAMNOTFOUND},
      {"DISP_E_NONAMEDARGS", DISP_E_NONAMEDARGS},
      {"TYPE_E_ELEMENTNOTFOUND", TYPE_E_ELEMENTNOTFOUND},
      {"DISPID_NEWENUM", DISPID_NEWENUM},
      {"PARAMFLAG_FOPT", PARAMFLAG_FOPT},
      {"PARAMFLAG_FHASDEFAULT", PARAMFLAG_FHASDEFAULT},
      {"FUNCFLAG_FRESTRICTED", FUNCFLAG_FRESTRICTED},
      {"VAR_CONST", VAR_CONST},
  };
  const CView view = c_view();
  // As with the other tables, a constant has to be entered in both lists, and the count shows when
  // one was forgotten.
  ASSERT_EQ(view.constant_count, expected.size());
  for (size_t i = 0; i < view.constant_count; ++i)
    EXPECT_EQ(view.constants[i].value, expected.at(view.constants[i].name))
        << view.constants[i].name;
}

}  // namespace
