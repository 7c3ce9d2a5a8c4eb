/*
 * Builds the type library model that the dispatch tests encode and load. Small helpers make
 * parameters and values, `Functions` gives each added member the next function-table slot, and
 * `sample_library` assembles an enum, a dual interface and a coclass. Two orders matter: members
 * must be added in the order `ISample` declares them, and types must be stored in the order of
 * `TypeIndex`, because references between types are plain indices.
 */
#include "sample_library.h"

namespace ostrel::testing::sample {
namespace {

using Model = com::TypeLibraryModel;
using Value = com::TypeLibraryValue;

// Three IUnknown methods and four IDispatch methods come first in the table, so the first own
// member sits in slot 7.
constexpr WORD kIDispatchSlots = 7;

Model::Param in(VARTYPE vt, const char16_t* name) {
  return Model::Param(vt, VT_EMPTY, PARAMFLAG_FIN, name);
}
Model::Param in_enum(uint32_t type, const char16_t* name) {
  return Model::Param(VT_USERDEFINED, VT_EMPTY, PARAMFLAG_FIN, name, Model::local(type));
}
// Sets both flags, because the default value counts only when the parameter is marked as having
// one. Compare `optional`, which leaves no value to fill in.
Model::Param defaulted(Model::Param p, Value v) {
  p.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
  p.default_value = std::move(v);
  return p;
}
// Without a default, an omitted argument reaches the member as a VT_ERROR VARIANT holding
// DISP_E_PARAMNOTFOUND, so the parameter has to be a VARIANT. `Describe` tests for exactly that.
Model::Param optional(Model::Param p) {
  p.flags |= PARAMFLAG_FOPT;
  return p;
}
Model::Param in_out(VARTYPE pointee, const char16_t* name) {
  return Model::Param(VT_PTR, pointee, PARAMFLAG_FIN | PARAMFLAG_FOUT, name);
}
Model::Param retval(VARTYPE pointee) {
  return Model::Param(VT_PTR, pointee, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, u"result");
}
// Describes a pointer to a pointer to a local type, such as the `ISample**` that `Open` fills.
// `Adopt` below takes one level less.
Model::Param retval_interface(uint32_t type) {
  return Model::Param(VT_PTR, VT_PTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, u"result",
                      Model::local(type));
}
Value integer(VARTYPE vt, int64_t v) {
  Value r;
  r.vt = vt;
  r.integer = v;
  return r;
}
Value text(const char16_t* s) {
  Value r;
  r.vt = VT_BSTR;
  r.text = s;
  return r;
}

// Holds a reference to the type it fills, so the type must outlive it and must not be moved while
// members are still being added.
struct Functions {
  Model::Type& type;
  SHORT slot = kIDispatchSlots;
  Model::Function& add(MEMBERID id, INVOKEKIND kind, const char16_t* name,
                       std::vector<Model::Param> params, const char16_t* doc = u"") {
    Model::Function f;
    f.memid = id;
    f.invkind = kind;
    // Slots become byte offsets: with 8-byte pointers the first member lands at 56, the next at
    // 64, and `Open`, the fourth, at 80. A member added out of order would make a call land on a
    // different method.
    f.vtable_offset = static_cast<SHORT>(slot++ * sizeof(void*));
    f.name = name;
    f.doc = doc;
    f.params = std::move(params);
    type.functions.push_back(std::move(f));
    // The reference points into the vector and holds until the next `add`, so use it at once, as
    // `_NewEnum` does for its flags.
    return type.functions.back();
  }
};

}  // namespace

com::TypeLibraryModel sample_library() {
  Model m;
  m.libid = LIBID_Sample;
  m.major = 1;
  m.name = u"SampleLib";
  m.doc = u"A library of the dispatch tests";
  m.imports.push_back({LIBID_stdole2, 2, 0, u"stdole"});
  // `Model::external(0)` below means this entry, so its position matters.
  m.externals.push_back({0, IID_IDispatch, TKIND_INTERFACE, kIDispatchSlots, u"IDispatch"});

  Model::Type mode;
  mode.guid = GUID_SampleMode;
  mode.kind = TKIND_ENUM;
  mode.name = u"SampleMode";
  mode.doc = u"How Open opens";
  for (auto [value, name] : {std::pair{ModeRead, u"ModeRead"}, std::pair{ModeWrite, u"ModeWrite"},
                             std::pair{ModeAppend, u"ModeAppend"}}) {
    Model::Variable v;
    // Identifiers follow the values, not the positions: ModeAppend is 8 and gets 0x40000008.
    v.memid = 0x40000000 + value;
    v.name = name;
    v.value = integer(VT_I4, value);
    // Skipping four characters drops the "Mode" prefix, giving "Open for Read".
    v.doc = std::u16string(u"Open for ") + (name + 4);
    mode.variables.push_back(std::move(v));
  }

  Model::Type sample;
  sample.guid = IID_ISample;
  sample.kind = TKIND_DISPATCH;
  sample.flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
  sample.major = 1;
  sample.name = u"ISample";
  sample.doc = u"The sample object";
  // Must equal the slot where `Functions` starts, or the declared base and the members' offsets
  // would disagree.
  sample.inherited_slots = kIDispatchSlots;
  sample.impls.push_back({Model::external(0), 0});
  Functions f{sample};
  f.add(kItem, INVOKE_PROPERTYGET, u"Item", {in(VT_VARIANT, u"Key"), retval(VT_VARIANT)},
        u"The item of a key");
  f.add(kCount, INVOKE_PROPERTYGET, u"Count", {retval(VT_I4)});
  f.add(kNewEnum, INVOKE_PROPERTYGET, u"_NewEnum", {retval(VT_UNKNOWN)}).flags =
      FUNCFLAG_FRESTRICTED | FUNCFLAG_FHIDDEN;
  // Three trailing arguments have defaults, so a call with just "b" arrives as mode 1, False and
  // "none".
  f.add(kOpen, INVOKE_FUNC, u"Open",
        {in(VT_BSTR, u"Name"), defaulted(in_enum(kModeEnum, u"Mode"), integer(VT_I4, ModeRead)),
         defaulted(in(VT_BOOL, u"Create"), integer(VT_BOOL, 0)),
         defaulted(in(VT_BSTR, u"Tag"), text(u"none")), retval_interface(kISample)},
        u"Opens a sample by name");
  f.add(kSwap, INVOKE_FUNC, u"Swap", {in_out(VT_I4, u"Number"), in_out(VT_BSTR, u"Text")});
  f.add(kDescribe, INVOKE_FUNC, u"Describe", {optional(in(VT_VARIANT, u"What")), retval(VT_BSTR)});
  f.add(kText, INVOKE_PROPERTYGET, u"Text", {retval(VT_BSTR)});
  // Getter and setter share one identifier but take separate slots; the invoke kind tells them
  // apart.
  f.add(kText, INVOKE_PROPERTYPUT, u"Text", {in(VT_BSTR, u"Value")});
  f.add(kAdd, INVOKE_FUNC, u"Add",
        {in(VT_R8, u"Left"), in(VT_I4, u"Right"), in(VT_I2, u"Small"), retval(VT_R8)});
  f.add(kParent, INVOKE_PROPERTYGET, u"Parent", {retval(VT_DISPATCH)});
  f.add(kReset, INVOKE_FUNC, u"Reset", {});
  f.add(kFail, INVOKE_FUNC, u"Fail", {in(VT_I4, u"Code")});
  f.add(kWide, INVOKE_FUNC, u"Wide",
        {in(VT_I8, u"Signed"), in(VT_UI8, u"Unsigned"), in(VT_R4, u"Single"), in(VT_DATE, u"When"),
         in(VT_CY, u"Money"), in(VT_UI1, u"Byte"), retval(VT_BSTR)});
  f.add(kUnknown, INVOKE_FUNC, u"Unknown", {retval(VT_UNKNOWN)});
  f.add(kPlain, INVOKE_FUNC, u"Plain", {in(VT_I4, u"")});
  f.add(kAdopt, INVOKE_FUNC, u"Adopt",
        {Model::Param(VT_PTR, VT_USERDEFINED, PARAMFLAG_FIN, u"Other", Model::local(kISample)),
         retval(VT_BSTR)});
  f.add(kBump, INVOKE_FUNC, u"Bump", {optional(in_out(VT_VARIANT, u"Value"))});
  // The text is an out parameter without the retval flag, so it comes back through the caller's
  // by-reference argument, not as the call's result.
  f.add(kEmit, INVOKE_FUNC, u"Emit",
        {Model::Param(VT_PTR, VT_BSTR, PARAMFLAG_FOUT, u"Text"), in(VT_I4, u"Count")});

  Model::Type coclass;
  coclass.guid = CLSID_Sample;
  coclass.kind = TKIND_COCLASS;
  coclass.flags = TYPEFLAG_FCANCREATE;
  coclass.major = 1;
  coclass.name = u"Sample";
  coclass.doc = u"A creatable sample";
  coclass.impls.push_back({Model::local(kISample), IMPLTYPEFLAG_FDEFAULT});

  // The positions here are what `Model::local` refers to: enum 0, interface 1, coclass 2. The
  // locals are moved from, so nothing may touch them or `f` afterwards.
  m.types = {std::move(mode), std::move(sample), std::move(coclass)};
  return m;
}

}  // namespace ostrel::testing::sample
