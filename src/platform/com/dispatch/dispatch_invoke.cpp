// Dispatch driven by the type library: names are looked up in the functions' names, a call
// picks the function by identifier and invoke kind, matches the caller's positional and named
// arguments to the declared parameters, fills in what was left out, coerces each value to its
// declared type, and calls the function-table slot that the description records through the
// libffi call interface planned when the library loaded (dispatch_plan.h).
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "dispatch/dispatch_call.h"
#include "dispatch/dispatch_trace.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/trace.h"
#include "typelib/typelib_objects.h"

namespace ostrel::com::detail {
namespace {

constexpr char16_t fold(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// FNV-1a over the case-folded text, stopping at the NUL.
uint32_t folded_hash(const char16_t* s, size_t* length) {
  uint32_t h = 2166136261u;
  size_t n = 0;
  for (; s[n]; ++n) {
    h ^= fold(s[n]);
    h *= 16777619u;
  }
  *length = n;
  return h;
}

bool equal_folded(const std::u16string& a, const char16_t* b, size_t b_length) {
  if (a.size() != b_length) return false;
  for (size_t i = 0; i < b_length; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

int32_t& function_of_kind(DispatchIndex::FunctionsByKind& functions, INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_FUNC:
      return functions.method;
    case INVOKE_PROPERTYGET:
      return functions.get;
    case INVOKE_PROPERTYPUT:
      return functions.put;
    default:
      return functions.put_ref;
  }
}

// A call through a function-table slot is a call of a plain function whose first argument is
// the object, as the Itanium C++ ABI (GCC and Clang on every Linux target) makes a virtual call
// of an interface method: the object starts with its function-table pointer, the table holds
// one code pointer per virtual function in declaration order (an interface declares no virtual
// destructor, which would add slots), and `this` travels as the first ordinary argument. The
// checks below hold the build to those facts; a compiler or target that breaks one must not
// build this file.
using SlotFn = void (*)();

// 32-bit Windows passes `this` of a member function in a register of its own (thiscall).
constexpr bool kThisIsTheFirstArgument =
#if defined(__GXX_ABI_VERSION) && !(defined(_WIN32) && defined(__i386__))
    true;
#else
    false;
#endif
static_assert(kThisIsTheFirstArgument, "slot calls pass `this` as the Itanium C++ ABI does");
static_assert(sizeof(SlotFn) == sizeof(void*) && alignof(SlotFn) == alignof(void*),
              "a function-table slot is one code pointer");
static_assert(std::is_polymorphic_v<IDispatch> && sizeof(IDispatch) == sizeof(void*),
              "an interface holds its function-table pointer and nothing else, at offset 0");
static_assert(!std::has_virtual_destructor_v<IUnknown> && !std::has_virtual_destructor_v<IDispatch>,
              "no destructor slots in an interface's function table");
static_assert(sizeof(HRESULT) == 4 && sizeof(BSTR) == sizeof(void*),
              "the results and arguments of the call shapes are what the functions declare");

SlotFn slot_at(void* instance, SHORT offset) {
  // The instance starts with its function-table pointer; offset is in bytes.
  auto table = *static_cast<SlotFn* const*>(instance);
  return table[static_cast<size_t>(offset) / sizeof(SlotFn)];
}

}  // namespace

DispatchIndex::DispatchIndex(const TypeLibraryModel& model, const TypeLibraryModel::Type& type) {
  const auto& fs = type.functions;
  for (size_t i = 0; i < fs.size(); ++i) {
    plans_.push_back(plan_call(model, fs[i]));
    auto it = std::find_if(members_.begin(), members_.end(),
                           [&](const Member& m) { return m.id == fs[i].memid; });
    if (it == members_.end()) {
      members_.push_back(Member{fs[i].memid, {}});
      it = members_.end() - 1;
    }
    function_of_kind(it->by_kind, fs[i].invkind) = static_cast<int32_t>(i);
  }
  std::sort(members_.begin(), members_.end(),
            [](const Member& a, const Member& b) { return a.id < b.id; });

  size_t capacity = 8;
  while (capacity < fs.size() * 2) capacity *= 2;
  names_.resize(capacity);
  for (const auto& f : fs) {
    size_t length;
    uint32_t h = folded_hash(f.name.c_str(), &length);
    size_t slot = h & (capacity - 1);
    bool present = false;
    while (names_[slot].name) {
      if (names_[slot].hash == h && equal_folded(*names_[slot].name, f.name.c_str(), length)) {
        present = true;  // a get and a put share their name; the first function wins
        break;
      }
      slot = (slot + 1) & (capacity - 1);
    }
    if (!present) names_[slot] = NameSlot{h, f.memid, &f.name};
  }
}

const DispatchIndex::Member* DispatchIndex::find(MEMBERID id) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), id,
                             [](const Member& m, MEMBERID v) { return m.id < v; });
  return (it != members_.end() && it->id == id) ? &*it : nullptr;
}

bool DispatchIndex::lookup(const OLECHAR* name, MEMBERID* id) const {
  size_t length;
  uint32_t h = folded_hash(name, &length);
  size_t mask = names_.size() - 1;
  for (size_t slot = h & mask; names_[slot].name; slot = (slot + 1) & mask) {
    if (names_[slot].hash == h && equal_folded(*names_[slot].name, name, length)) {
      *id = names_[slot].id;
      return true;
    }
  }
  return false;
}

HRESULT TypeDescription::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (!names || !ids) return E_INVALIDARG;
  if (count == 0) return S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (!dispatch_ || !names[0] || !dispatch_->lookup(names[0], &ids[0])) return DISP_E_UNKNOWNNAME;
  // The further names are the member's parameters, by position.
  HRESULT hr = S_OK;
  const TypeLibraryModel::Function* f = function_of(ids[0]);
  for (UINT i = 1; i < count; ++i) {
    bool found = false;
    if (f && names[i]) {
      size_t length = std::char_traits<char16_t>::length(names[i]);
      for (size_t p = 0; p < f->params.size() && !found; ++p) {
        if (!f->params[p].name.empty() && equal_folded(f->params[p].name, names[i], length)) {
          ids[i] = static_cast<MEMBERID>(p);
          found = true;
        }
      }
    }
    if (!found) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

inline int32_t TypeDescription::called_function(MEMBERID id, WORD flags) const {
  using FunctionsByKind = DispatchIndex::FunctionsByKind;
  if (!dispatch_) return FunctionsByKind::kNone;
  const DispatchIndex::Member* member = dispatch_->find(id);
  if (!member) return FunctionsByKind::kNone;
  // A caller may ask for a method and a get at once; a put is never mistaken for either.
  const FunctionsByKind& by_kind = member->by_kind;
  if (flags & DISPATCH_PROPERTYPUT) return by_kind.put;
  if (flags & DISPATCH_PROPERTYPUTREF) return by_kind.put_ref;
  int32_t function = FunctionsByKind::kNone;
  if (flags & DISPATCH_METHOD) function = by_kind.method;
  if (function == FunctionsByKind::kNone && (flags & DISPATCH_PROPERTYGET)) function = by_kind.get;
  return function;
}

HRESULT TypeDescription::Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error) {
  // Without the trace, the call is all that Invoke adds to.
  if (trace::enabled(trace::Channel::kDispatch)) [[unlikely]]
    return traced_call(instance, id, flags, params, result, excepinfo, arg_error);
  return call(instance, id, flags, params, result, excepinfo, arg_error);
}

HRESULT TypeDescription::traced_call(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error) {
  const HRESULT hr = call(instance, id, flags, params, result, excepinfo, arg_error);
  trace::emit(trace::Channel::kDispatch, [&] {
    const int32_t function = called_function(id, flags);
    if (function == DispatchIndex::FunctionsByKind::kNone)
      return invoke_trace_text(nullptr, false, id, params, result, hr, excepinfo);
    return invoke_trace_text(&functions()[static_cast<size_t>(function)],
                             dispatch_->plan(static_cast<size_t>(function)).has_result, id, params,
                             result, hr, excepinfo);
  });
  return hr;
}

HRESULT TypeDescription::call(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error) {
  if (!instance || !params) return E_INVALIDARG;
  if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs) ||
      params->cNamedArgs > params->cArgs)
    return E_INVALIDARG;
  const int32_t function = called_function(id, flags);
  if (function == DispatchIndex::FunctionsByKind::kNone) return DISP_E_MEMBERNOTFOUND;
  const auto& f = functions()[static_cast<size_t>(function)];
  const CallPlan& plan = dispatch_->plan(static_cast<size_t>(function));
  if (!plan.callable) return DISP_E_BADVARTYPE;
  const bool put = f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF;
  return invoke_planned(plan, put, slot_at(instance, f.vtable_offset), instance, *params, result,
                        excepinfo, arg_error);
}

}  // namespace ostrel::com::detail

extern "C" {

HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!info) return E_INVALIDARG;
  return info->GetIDsOfNames(names, count, ids);
}

HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error) {
  if (!info) return E_INVALIDARG;
  return info->Invoke(instance, id, flags, params, result, excepinfo, arg_error);
}

}  // extern "C"
