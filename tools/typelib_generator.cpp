// Writes the type library of Ostrel from the member table: ostrel-typelib-gen OUTPUT
//
// The library, its three types and their flags are fixed here; the 46 functions of _Quorvane
// come from the member table, in its order, each property's get before its put, in
// consecutive function-table slots after IDispatch's.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "automation/member_table.h"
#include "ostrel/com/error.h"
#include "ostrel/com/typelib.h"
#include "ostrel/quorvane/identifiers.h"

namespace {

using ostrel::automation::kInheritedSlots;
using ostrel::automation::kMembers;
using ostrel::automation::MemberKind;
using Model = ostrel::com::TypeLibraryModel;

constexpr char16_t kHelpString[] =
    u"Ostrel: a control that inspects and changes one file and one folder";

// Builds one function-table entry. The invoke kind is tested before the member's own kind, because
// the get and the put of one property share its id and name and differ only in kind, slot and
// parameter. A member called with INVOKE_FUNC whose kind is not kMethod ends up with no parameter.
Model::Function function(const ostrel::automation::Member& m, INVOKEKIND kind, size_t slot) {
  Model::Function f;
  f.memid = m.id;
  f.funckind = FUNC_PUREVIRTUAL;
  f.invkind = kind;
  f.callconv = CC_STDCALL;
  // The offset is in bytes, using the pointer size this tool is built with: slot 7 gives 28 where
  // pointers take 4 bytes.
  f.vtable_offset = static_cast<SHORT>(slot * sizeof(void*));
  f.result = VT_HRESULT;
  f.name = std::u16string(m.name);
  // The function itself returns an HRESULT, so the value a caller sees travels through a trailing
  // out pointer marked as the return value: BSTR* for a get, VARIANT* for a method. A put takes
  // its BSTR directly.
  if (kind == INVOKE_PROPERTYGET)
    f.params.push_back({VT_PTR, VT_BSTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, {}});
  else if (kind == INVOKE_PROPERTYPUT)
    f.params.push_back({VT_BSTR, VT_EMPTY, PARAMFLAG_FIN, {}});
  else if (m.kind == MemberKind::kMethod)
    f.params.push_back({VT_PTR, VT_VARIANT, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, {}});
  return f;
}

// Shared start of both dispatch interfaces. The function list stays empty here, and the caller
// fills it if the interface has members.
Model::Type dispatch_type(const IID& iid, const char16_t* name, WORD flags) {
  Model::Type t;
  t.guid = iid;
  t.kind = TKIND_DISPATCH;
  t.flags = flags;
  t.major = 1;
  t.minor = 0;
  t.name = name;
  t.inherited_slots = kInheritedSlots;
  t.impls.push_back({Model::external(0), 0});  // IDispatch
  return t;
}

Model ostrel_library() {
  Model m;
  m.libid = LIBID_Ostrel;
  m.lcid = 0;
  m.syskind = SYS_WIN32;
  m.major = kTypeLibraryMajorVersion;
  m.minor = kTypeLibraryMinorVersion;
  m.flags = LIBFLAG_FCONTROL;
  m.name = u"Ostrel";
  m.doc = kHelpString;
  m.imports.push_back({LIBID_stdole2, 2, 0, u"stdole"});
  // dispatch_type refers to this entry as external(0), so it has to stay first in the list.
  m.externals.push_back({0, IID_IDispatch, TKIND_INTERFACE, kInheritedSlots, u"IDispatch"});

  Model::Type automation =
      dispatch_type(IID__Quorvane, u"_Quorvane",
                    TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE |
                        TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
  // Counts slots across all members: a property takes two and a method one. If the first member is
  // a property at slot 7, its put gets 8 and the next member starts at 9.
  size_t slot = kInheritedSlots;
  for (const auto& member : kMembers) {
    if (member.kind == MemberKind::kProperty) {
      automation.functions.push_back(function(member, INVOKE_PROPERTYGET, slot++));
      automation.functions.push_back(function(member, INVOKE_PROPERTYPUT, slot++));
    } else {
      automation.functions.push_back(function(member, INVOKE_FUNC, slot++));
    }
  }

  Model::Type coclass;
  coclass.guid = CLSID_Quorvane;
  coclass.kind = TKIND_COCLASS;
  coclass.flags = TYPEFLAG_FCONTROL;  // not creatable from the library: containers use the factory
  coclass.major = 1;
  coclass.minor = 0;
  coclass.name = u"Quorvane";
  // local(0) and local(2) are positions in m.types as assigned below, the second marked as the
  // event source.
  coclass.impls.push_back({Model::local(0), IMPLTYPEFLAG_FDEFAULT});
  coclass.impls.push_back({Model::local(2), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE});

  // No functions are added to the event interface.
  Model::Type events =
      dispatch_type(DIID___Quorvane, u"__Quorvane",
                    TYPEFLAG_FHIDDEN | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE);

  // This order must match the local indexes used by the coclass: 0 is _Quorvane, 1 the coclass, 2
  // the events.
  m.types = {std::move(automation), std::move(coclass), std::move(events)};
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ostrel-typelib-gen OUTPUT\n";
    return 2;
  }
  try {
    // Encoding comes before the output is opened, so a ComError leaves an existing file untouched.
    std::vector<uint8_t> bytes = ostrel::com::encode_type_library(ostrel_library());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also catches a late write error, as well
    // as a failed open.
    out.close();
    if (!out) {
      std::cerr << "ostrel-typelib-gen: cannot write " << argv[1] << "\n";
      return 1;
    }
  } catch (const ostrel::com::ComError& e) {
    std::cerr << "ostrel-typelib-gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
