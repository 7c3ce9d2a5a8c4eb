// The type library of the built Quorvane.ocx, read back through LoadTypeLib: every number
// that the library, its three types and the 46 functions publish.
#include <gtest/gtest.h>

#include <string>

#include "automation/member_table.h"
#include "library_fixture.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/typelib.h"
#include "ostrel/quorvane/identifiers.h"

namespace ostrel::testing {
namespace {

using automation::kMembers;
using automation::MemberKind;
using com::Bstr;
using com::ComPtr;

// Opens the library by its path for each test, with no registration beforehand. The tests then
// reach the types by index: 0 is the dual interface, 1 the class and 2 the event interface.
class TypeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::u16string path = com::utf8_to_utf16_lossy(library_path());
    // Fatal, so that no test body runs with a null lib.
    ASSERT_EQ(LoadTypeLib(path.c_str(), lib.put()), S_OK);
  }

  // Returns a value, so it cannot use a fatal assertion: a failed lookup is recorded and the
  // pointer is handed back as it stands.
  ComPtr<ITypeInfo> type(UINT index) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib->GetTypeInfo(index, info.put()), S_OK);
    return info;
  }

  ComPtr<ITypeLib> lib;
};

// Holds a type's attributes for a scope and gives them back to the same ITypeInfo, as the
// interface requires. It keeps a plain pointer without a reference, so the ComPtr it came from
// must be declared earlier and outlive it.
struct Attr {
  explicit Attr(ITypeInfo* info) : info_(info) { EXPECT_EQ(info->GetTypeAttr(&attr), S_OK); }
  ~Attr() { info_->ReleaseTypeAttr(attr); }
  const TYPEATTR* operator->() const { return attr; }
  ITypeInfo* info_;
  TYPEATTR* attr = nullptr;
};

// Checks the library's own attributes and documentation, not those of its types.
TEST_F(TypeLibrary, TheLibraryIsOstrel12ForControlsWithAOneLineHelpString) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_Ostrel);
  EXPECT_EQ(attr->lcid, 0u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 12);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->wLibFlags, LIBFLAG_FCONTROL);
  lib->ReleaseTLibAttr(attr);

  Bstr name, doc, help_file;
  // Starts at a value that is not expected, so the zero below must have been written by the call.
  DWORD context = 99;
  // Index -1 asks for the documentation of the library itself.
  ASSERT_EQ(lib->GetDocumentation(-1, name.put(), doc.put(), &context, help_file.put()), S_OK);
  EXPECT_EQ(name.view(), u"Ostrel");
  EXPECT_FALSE(doc.empty());
  EXPECT_EQ(doc.view().find(u'\n'), std::u16string_view::npos);
  EXPECT_TRUE(help_file.empty());
  EXPECT_EQ(context, 0u);
}

TEST_F(TypeLibrary, ThreeTypesInOrderWithTheirFlags) {
  struct Expected {
    const char16_t* name;
    const GUID* guid;
    TYPEKIND kind;
    WORD flags;
    WORD functions;
    WORD implemented;
  };
  // The rows stand in index order, which the other tests rely on through type(). The 46 counts
  // functions and not members, since a property gives one to read and one to write. The last
  // column counts the base interface of an interface, or the interfaces that the class lists.
  const Expected types[] = {
      {u"_Quorvane", &IID__Quorvane, TKIND_DISPATCH, 0x11D0, 46, 1},
      {u"Quorvane", &CLSID_Quorvane, TKIND_COCLASS, 0x20, 0, 2},
      {u"__Quorvane", &DIID___Quorvane, TKIND_DISPATCH, 0x1090, 0, 1},
  };
  ASSERT_EQ(lib->GetTypeInfoCount(), 3u);
  for (UINT i = 0; i < 3; ++i) {
    const Expected& e = types[i];
    SCOPED_TRACE(com::utf16_to_utf8_lossy(e.name));
    ComPtr<ITypeInfo> info = type(i);
    Attr attr(info.get());
    EXPECT_EQ(attr->guid, *e.guid);
    EXPECT_EQ(attr->typekind, e.kind);
    EXPECT_EQ(attr->wTypeFlags, e.flags);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->cFuncs, e.functions);
    EXPECT_EQ(attr->cVars, 0);
    EXPECT_EQ(attr->cImplTypes, e.implemented);
    // The library can tell a type's kind without handing out its description; both answers must
    // agree.
    TYPEKIND kind{};
    ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, e.kind);

    Bstr name, doc;
    DWORD context = 99;
    ASSERT_EQ(lib->GetDocumentation(static_cast<INT>(i), name.put(), doc.put(), &context, nullptr),
              S_OK);
    EXPECT_EQ(name.view(), e.name);
    EXPECT_TRUE(doc.empty());
    EXPECT_EQ(context, 0u);

    // Reaches the same type by its GUID and then goes back from the type to its library, so the
    // three ways of finding a type must agree on object and index.
    ComPtr<ITypeInfo> by_guid;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(*e.guid, by_guid.put()), S_OK);
    EXPECT_EQ(by_guid, info);
    ComPtr<ITypeLib> containing;
    UINT index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(containing.put(), &index), S_OK);
    EXPECT_EQ(containing, lib);
    EXPECT_EQ(index, i);
  }
}

TEST_F(TypeLibrary, BothInterfacesDeriveFromIDispatchOfStdole) {
  // Skips index 1, the class, which lists interfaces and has no base.
  for (UINT i : {0u, 2u}) {
    ComPtr<ITypeInfo> info = type(i);
    HREFTYPE ref = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    // Zero is the expected answer, so the variable starts at something else.
    INT flags = -1;
    ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, 0);
    ComPtr<ITypeInfo> base;
    ASSERT_EQ(info->GetRefTypeInfo(ref, base.put()), S_OK);
    Attr attr(base.get());
    EXPECT_EQ(attr->guid, IID_IDispatch);
    // IUnknown's three slots and IDispatch's four.
    EXPECT_EQ(attr->cbSizeVft, 7 * sizeof(void*));
    Bstr name;
    // MEMBERID_NIL asks about the type itself and not one of its members.
    ASSERT_EQ(base->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.view(), u"IDispatch");
  }
}

// The dual interface's dispatch view and its function-table half: the same functions, the
// half's table holding IDispatch's 7 slots and then the 46.
TEST_F(TypeLibrary, TheDualInterfaceHasItsFunctionTableHalf) {
  ComPtr<ITypeInfo> dispatch = type(0);
  HREFTYPE half_ref = 0;
  // Index -1 is the special request for the other view of a dual interface; here it leads from the
  // dispatch view to the function table.
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &half_ref), S_OK);
  ComPtr<ITypeInfo> half;
  ASSERT_EQ(dispatch->GetRefTypeInfo(half_ref, half.put()), S_OK);
  Attr attr(half.get());
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->guid, IID__Quorvane);
  EXPECT_EQ(attr->wTypeFlags, 0x11D0);
  EXPECT_EQ(attr->cFuncs, 46);
  // With 8-byte pointers this is 53 * 8 = 424 bytes, while the dispatch view below reports just
  // IDispatch's 56.
  EXPECT_EQ(attr->cbSizeVft, (7 + 46) * sizeof(void*));
  Attr dispatch_attr(dispatch.get());
  EXPECT_EQ(dispatch_attr->cbSizeVft, 7 * sizeof(void*));

  // Neither the class nor the event interface has such a half.
  HREFTYPE none = 0;
  EXPECT_EQ(type(1)->GetRefTypeOfImplType(static_cast<UINT>(-1), &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(type(2)->GetRefTypeOfImplType(static_cast<UINT>(-1), &none), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibrary, TheClassImplementsTheInterfaceAndSourcesTheEvents) {
  ComPtr<ITypeInfo> coclass = type(1);
  // In index order. The source flag marks the interface that the class calls and its host
  // implements; together with the default flag it lets a host find the event interface from the
  // class alone.
  const std::pair<const GUID*, INT> impls[] = {
      {&IID__Quorvane, IMPLTYPEFLAG_FDEFAULT},
      {&DIID___Quorvane, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
  };
  for (UINT i = 0; i < 2; ++i) {
    HREFTYPE ref = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
    INT flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, impls[i].second);
    ComPtr<ITypeInfo> implemented;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, implemented.put()), S_OK);
    Attr attr(implemented.get());
    EXPECT_EQ(attr->guid, *impls[i].first);
  }
  HREFTYPE ref = 0;
  // One past the last entry, so the class lists exactly these two.
  EXPECT_EQ(coclass->GetRefTypeOfImplType(2, &ref), TYPE_E_ELEMENTNOTFOUND);
}

// Each of the 46 functions, in both views of the dual interface.
TEST_F(TypeLibrary, TheFunctionsFollowTheMemberTable) {
  ComPtr<ITypeInfo> dispatch = type(0);
  HREFTYPE half_ref = 0;
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &half_ref), S_OK);
  ComPtr<ITypeInfo> half;
  ASSERT_EQ(dispatch->GetRefTypeInfo(half_ref, half.put()), S_OK);

  // Runs the same checks on both views, which must give the same functions at the same indexes.
  for (ITypeInfo* info : {dispatch.get(), half.get()}) {
    // Counts functions across members. A property takes two places in a row, get before put, so a
    // property at index 0 leaves index 2 to the next member.
    UINT index = 0;
    for (const auto& member : kMembers) {
      std::vector<INVOKEKIND> kinds;
      if (member.kind == MemberKind::kProperty)
        kinds = {INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT};
      else
        kinds = {INVOKE_FUNC};
      for (INVOKEKIND kind : kinds) {
        SCOPED_TRACE(com::utf16_to_utf8_lossy(member.name) + " " + std::to_string(kind));
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(index, &f), S_OK);
        EXPECT_EQ(f->memid, member.id);
        // Zero is DISPID_VALUE, the identifier of a default member; this interface has none.
        EXPECT_NE(f->memid, 0);
        EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
        EXPECT_EQ(f->invkind, kind);
        EXPECT_EQ(f->callconv, CC_STDCALL);
        EXPECT_EQ(f->wFuncFlags, 0);
        // The table continues after IDispatch's seven slots. With 8-byte pointers, function 0 lies
        // at 56 and function 45 at 52 * 8 = 416.
        EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + index) * sizeof(void*)));
        EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
        EXPECT_EQ(f->cParamsOpt, 0);
        EXPECT_EQ(f->cScodes, 0);

        // get: [out, retval] BSTR*; put: [in] BSTR; method: [out, retval] VARIANT*; none.
        VARTYPE vt = VT_EMPTY, pointee = VT_EMPTY;
        USHORT flags = 0;
        if (kind == INVOKE_PROPERTYGET) {
          vt = VT_PTR;
          pointee = VT_BSTR;
          flags = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
        } else if (kind == INVOKE_PROPERTYPUT) {
          vt = VT_BSTR;
          flags = PARAMFLAG_FIN;
        } else if (member.kind == MemberKind::kMethod) {
          vt = VT_PTR;
          pointee = VT_VARIANT;
          flags = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
        }
        // VT_EMPTY left in vt means that no parameter is expected. The check is fatal because a
        // wrong count would make the details below meaningless.
        ASSERT_EQ(f->cParams, vt == VT_EMPTY ? 0 : 1);
        if (f->cParams == 1) {
          const ELEMDESC& p = f->lprgelemdescParam[0];
          EXPECT_EQ(p.tdesc.vt, vt);
          // The description of a pointed-to type exists just for VT_PTR, so it is read in that
          // case alone.
          if (vt == VT_PTR) {
            EXPECT_EQ(p.tdesc.lptdesc->vt, pointee);
          }
          EXPECT_EQ(p.paramdesc.wParamFlags, flags);
        }

        // Named, with no parameter names and no description.
        BSTR names[3] = {};
        UINT count = 0;
        ASSERT_EQ(info->GetNames(f->memid, names, 3, &count), S_OK);
        EXPECT_EQ(count, 1u);
        // GetNames hands over ownership of the string; adopting it frees it at the end of the
        // statement.
        EXPECT_EQ(Bstr::adopt(names[0]).view(), member.name);
        Bstr doc;
        DWORD context = 99;
        ASSERT_EQ(info->GetDocumentation(f->memid, nullptr, doc.put(), &context, nullptr), S_OK);
        EXPECT_TRUE(doc.empty());
        EXPECT_EQ(context, 0u);
        // The description goes back to the type that lent it, after the last use of f.
        info->ReleaseFuncDesc(f);
        ++index;
      }
    }
    // By now index equals the number of functions the table calls for, so a function found here
    // would be one that the table does not know.
    FUNCDESC* beyond = nullptr;
    EXPECT_EQ(info->GetFuncDesc(index, &beyond), TYPE_E_ELEMENTNOTFOUND);
  }
}

}  // namespace
}  // namespace ostrel::testing
