/*
 * Works out ahead of time how a type library's function is called through its function-table slot.
 * plan_call turns away functions that dispatch cannot call, splits off a trailing result, and has
 * plan_param settle how each remaining parameter travels and convert its default. From these it
 * builds the libffi argument list, prepares the call interface and notes whether the call can do
 * without libffi. The helpers answer false or VT_EMPTY for what they cannot pass; plan_call then
 * returns the plan as it stands, with `callable` still false, and not a null pointer.
 */
#include "typelib/dispatch_plan.h"

#include <cstring>

#include "typelib/typelib_objects.h"
#include "variants/variant_conversion.h"

namespace ostrel::com::detail {
namespace {

// A VARIANT passed by value: 24 bytes in three 8-byte words, which every ABI that libffi
// knows classifies as it classifies the C struct.
ffi_type* variant_type() {
  static ffi_type* elements[] = {&ffi_type_uint64, &ffi_type_uint64, &ffi_type_uint64, nullptr};
  // A local static is initialised once even when threads race to the first call. `elements` is
  // static too, because the description keeps a pointer to it.
  static ffi_type type = [] {
    ffi_type t{};
    t.type = FFI_TYPE_STRUCT;
    t.elements = elements;
    // Lays the struct out now, so that no later preparation writes to the shared description.
    size_t offsets[3];
    ffi_get_struct_offsets(FFI_DEFAULT_ABI, &t, offsets);
    return t;
  }();
  static_assert(sizeof(VARIANT) == 24, "a VARIANT is three 8-byte words");
  return &type;
}

// What a reference to another type resolves to.
struct Referenced {
  bool found = false;
  TYPEKIND kind = TKIND_MAX;
  GUID guid{};
  bool dispatchable = false;
};

// A reference is an index with flag bits on top. The external bit chooses the table of imported
// types; the interface-half bit is dropped, so both halves of a dual type resolve to the same
// entry. An index past the end gives `found` false instead of an error.
Referenced resolve(const TypeLibraryModel& m, HREFTYPE ref) {
  Referenced r;
  if (ref & TypeLibraryModel::kExternal) {
    uint32_t i = ref & ~TypeLibraryModel::kExternal;
    if (i >= m.externals.size()) return r;
    const auto& e = m.externals[i];
    // An external type is judged by its kind and by IDispatch's own identifier alone; type flags
    // are consulted only for the library's own types.
    r = {true, e.kind, e.guid, e.kind == TKIND_DISPATCH || e.guid == IID_IDispatch};
    return r;
  }
  uint32_t i = ref & ~TypeLibraryModel::kInterfaceHalf;
  if (i >= m.types.size()) return r;
  const auto& t = m.types[i];
  r = {true, t.kind, t.guid,
       t.kind == TKIND_DISPATCH || (t.flags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE)) != 0};
  return r;
}

bool is_interface(const Referenced& r) {
  return r.found && (r.kind == TKIND_INTERFACE || r.kind == TKIND_DISPATCH);
}

// The value type that a (pointee) type travels as, or VT_EMPTY when dispatch cannot pass it.
VARTYPE value_type(const TypeLibraryModel& m, VARTYPE vt, HREFTYPE ref) {
  if (vt == VT_USERDEFINED) {
    Referenced r = resolve(m, ref);
    return r.found && r.kind == TKIND_ENUM ? VT_I4 : VT_EMPTY;
  }
  if (vt == VT_VARIANT) return VT_VARIANT;
  return ffi_type_of(vt) ? vt : VARTYPE{VT_EMPTY};
}

// The type of the interface a pointer to a pointer names: VT_DISPATCH or VT_UNKNOWN.
VARTYPE interface_value_type(const TypeLibraryModel& m, HREFTYPE ref) {
  Referenced r = resolve(m, ref);
  if (!is_interface(r)) return VT_EMPTY;
  return r.dispatchable ? VT_DISPATCH : VT_UNKNOWN;
}

bool plan_result(const TypeLibraryModel& m, const TypeLibraryModel::Param& p, CallPlan& plan) {
  if (p.vt != VT_PTR) return false;
  VARTYPE vt =
      p.pointee == VT_PTR ? interface_value_type(m, p.ref) : value_type(m, p.pointee, p.ref);
  if (vt == VT_EMPTY) {
    // A pointer to an interface pointer of the library (`IFolder**` spelt with one level).
    Referenced r = resolve(m, p.ref);
    if (p.pointee != VT_USERDEFINED || !is_interface(r)) return false;
    vt = r.dispatchable ? VT_DISPATCH : VT_UNKNOWN;
  }
  plan.has_result = true;
  plan.result_vt = vt;
  return true;
}

bool plan_passing(const TypeLibraryModel& m, const TypeLibraryModel::Param& p, ParamPlan& out) {
  using Pass = ParamPlan::Pass;
  if (p.flags & PARAMFLAG_FLCID) return false;
  out.optional = (p.flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) != 0;
  const bool out_param = (p.flags & PARAMFLAG_FOUT) != 0;
  out.out_only = out_param && !(p.flags & PARAMFLAG_FIN);
  if (p.vt != VT_PTR) {
    // A callee can hand something back only through a pointer, so [out] on a plain value is
    // refused.
    if (out_param) return false;
    out.vt = value_type(m, p.vt, p.ref);
    out.pass = out.vt == VT_VARIANT ? Pass::kVariant : Pass::kValue;
    return out.vt != VT_EMPTY;
  }
  if (p.pointee == VT_USERDEFINED) {
    Referenced r = resolve(m, p.ref);
    // With [out], a single-level interface pointer falls through to value_type, which accepts only
    // enums among named types, and is refused. plan_result does take that spelling, for the
    // result.
    if (is_interface(r) && !out_param) {
      out.pass = Pass::kInterface;
      out.vt = r.dispatchable ? VT_DISPATCH : VT_UNKNOWN;
      out.iid = r.guid;
      return true;
    }
  }
  if (p.pointee == VT_PTR) {
    // An [in, out] interface pointer: by reference as the interface's value type.
    out.vt = interface_value_type(m, p.ref);
    out.pass = Pass::kReference;
    return out.vt != VT_EMPTY;
  }
  out.vt = value_type(m, p.pointee, p.ref);
  out.pass = out.vt == VT_VARIANT ? Pass::kVariantReference : Pass::kReference;
  return out.vt != VT_EMPTY;
}

// The default, converted once to the type the parameter takes.
bool plan_default(const TypeLibraryModel::Param& p, ParamPlan& out) {
  if (!(p.flags & PARAMFLAG_FHASDEFAULT)) return true;
  if (out.pass == ParamPlan::Pass::kInterface) return false;
  VARIANT value;
  if (FAILED(variant_of(p.default_value, &value))) return false;
  // A VARIANT parameter keeps the default in the default's own type; any other gets exactly
  // `out.vt`, so a call has nothing left to convert. `has_default` becomes true only on success,
  // and ~CallPlan goes by it when it clears the value.
  HRESULT hr = out.vt == VT_VARIANT || value.vt == out.vt
                   ? VariantCopy(&out.default_value, &value)
                   : convert(value, 0, out.vt, out.default_value);
  VariantClear(&value);
  out.has_default = SUCCEEDED(hr);
  return out.has_default;
}

bool plan_param(const TypeLibraryModel& m, const TypeLibraryModel::Param& p, ParamPlan& out) {
  return plan_passing(m, p, out) && plan_default(p, out);
}

}  // namespace

CallPlan::~CallPlan() {
  for (ParamPlan& p : params)
    if (p.has_default) VariantClear(&p.default_value);
}

// Types with the same C representation share an entry: VT_BOOL is a 16-bit integer, VT_CY a 64-bit
// one, VT_DATE a double. value_type relies on the null answer to tell which types dispatch cannot
// pass.
ffi_type* ffi_type_of(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
      return &ffi_type_sint8;
    case VT_UI1:
      return &ffi_type_uint8;
    case VT_I2:
    case VT_BOOL:
      return &ffi_type_sint16;
    case VT_UI2:
      return &ffi_type_uint16;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      return &ffi_type_sint32;
    case VT_UI4:
    case VT_UINT:
      return &ffi_type_uint32;
    case VT_I8:
    case VT_CY:
      return &ffi_type_sint64;
    case VT_UI8:
      return &ffi_type_uint64;
    case VT_R4:
      return &ffi_type_float;
    case VT_R8:
    case VT_DATE:
      return &ffi_type_double;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return &ffi_type_pointer;
    case VT_VARIANT:
      return variant_type();
    default:
      return nullptr;
  }
}

std::unique_ptr<CallPlan> plan_call(const TypeLibraryModel& m,
                                    const TypeLibraryModel::Function& f) {
  auto plan = std::make_unique<CallPlan>();
  if ((f.funckind != FUNC_VIRTUAL && f.funckind != FUNC_PUREVIRTUAL) ||
      (f.callconv != CC_STDCALL && f.callconv != CC_CDECL) || f.result != VT_HRESULT)
    return plan;
  size_t given = f.params.size();
  if (given && (f.params.back().flags & PARAMFLAG_FRETVAL)) {
    if (!plan_result(m, f.params.back(), *plan)) return plan;
    --given;
  }
  plan->params.resize(given);
  plan->types.push_back(&ffi_type_pointer);  // `this`
  for (size_t i = 0; i < given; ++i) {
    const auto& p = f.params[i];
    // A retval on the last parameter has been taken off above, so one found here is out of place
    // and makes the function uncallable.
    if ((p.flags & PARAMFLAG_FRETVAL) || !plan_param(m, p, plan->params[i])) return plan;
    if (!p.name.empty()) plan->any_named = true;
    const ParamPlan::Pass pass = plan->params[i].pass;
    // ffi_type_of cannot give null here, since plan_param has already refused the types it does
    // not know.
    plan->types.push_back(pass == ParamPlan::Pass::kValue || pass == ParamPlan::Pass::kVariant
                              ? ffi_type_of(plan->params[i].vt)
                              : &ffi_type_pointer);
  }
  if (plan->has_result) plan->types.push_back(&ffi_type_pointer);
  // libffi keeps the pointer to `types` and makes no copy, so the list must be complete by now and
  // must not grow afterwards.
  if (ffi_prep_cif(&plan->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(plan->types.size()),
                   &ffi_type_sint32, plan->types.data()) != FFI_OK)
    return plan;
  plan->callable = true;
  int pointers = plan->has_result ? 1 : 0;
  for (const ParamPlan& p : plan->params) {
    const bool pointer = p.pass != ParamPlan::Pass::kVariant &&
                         (p.pass != ParamPlan::Pass::kValue || p.vt == VT_BSTR ||
                          p.vt == VT_DISPATCH || p.vt == VT_UNKNOWN);
    if (!pointer) return plan;
    ++pointers;
  }
  // A text, an interface and a result make 3, a direct call. One VT_I4 by value among them would
  // have returned from the loop above and left -1. A function without arguments or result gets 0.
  if (pointers <= CallPlan::kMaxDirectPointers) plan->direct_pointers = pointers;
  return plan;
}

}  // namespace ostrel::com::detail
