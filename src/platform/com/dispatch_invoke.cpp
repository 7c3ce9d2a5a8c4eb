// Dispatch driven by the type library: names are looked up in the functions' names, a call
// picks the function by identifier and invoke kind, checks the arguments against its
// signature, coerces a put's value to the declared type, and calls the function-table slot
// that the description records.
#include <algorithm>
#include <cstring>

#include "dispatch_trace.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/trace.h"
#include "typelib_objects.h"

namespace ostrel::com::detail {
namespace {

// Folds ASCII letters only; other characters must match exactly.
constexpr char16_t fold(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// FNV-1a over the case-folded text, stopping at the NUL.
uint32_t folded_hash(const char16_t* s, size_t* length) {
  // Hashing the folded characters gives "Name" and "NAME" the same value. This must use the same
  // fold as equal_folded, or a lookup would start probing at the wrong slot.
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

// The numbers index Member::by_kind, and called_function uses them as literals, so the two must
// change together. Slot 3 takes the put by reference.
int kind_slot(INVOKEKIND k) {
  switch (k) {
    case INVOKE_FUNC:
      return 0;
    case INVOKE_PROPERTYGET:
      return 1;
    case INVOKE_PROPERTYPUT:
      return 2;
    default:
      return 3;
  }
}

// The shape decides the function type to which `call` casts the slot. A signature that fits none
// of the known ones must end as kUnsupported, since calling through a wrong type would corrupt the
// call.
DispatchIndex::Shape shape_of(const TypeLibraryModel::Function& f) {
  using Shape = DispatchIndex::Shape;
  if ((f.funckind != FUNC_VIRTUAL && f.funckind != FUNC_PUREVIRTUAL) || f.callconv != CC_STDCALL ||
      f.result != VT_HRESULT)
    return Shape::kUnsupported;
  if (f.params.empty()) return Shape::kNoArguments;
  if (f.params.size() != 1) return Shape::kUnsupported;
  const auto& p = f.params[0];
  bool out_retval =
      (p.flags & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)) == (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  if (p.vt == VT_PTR && out_retval && p.pointee == VT_BSTR) return Shape::kGetText;
  if (p.vt == VT_PTR && out_retval && p.pointee == VT_VARIANT) return Shape::kGetVariant;
  if (p.vt == VT_BSTR && !(p.flags & PARAMFLAG_FOUT)) return Shape::kPutText;
  return Shape::kUnsupported;
}

// Fills EXCEPINFO from the error info that the failed member left on this thread.
void fill_exception(HRESULT failure, EXCEPINFO* ei) {
  // GetErrorInfo also removes the error from the thread, so it runs even when the caller wants no
  // EXCEPINFO; otherwise the error could be blamed on a later call.
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK) info = nullptr;
  if (!ei) return;
  // Overwrites the structure without freeing strings, so the caller must not pass one that still
  // owns any. The strings set below become the caller's to free.
  std::memset(ei, 0, sizeof(*ei));
  ei->wCode = 0;
  ei->scode = failure;
  if (info) {
    info->GetSource(&ei->bstrSource);
    info->GetDescription(&ei->bstrDescription);
    info->GetHelpFile(&ei->bstrHelpFile);
    info->GetHelpContext(&ei->dwHelpContext);
  } else {
    // The member left no error info, so the general text for the status stands in, if there is
    // one.
    std::u16string text = describe_status(failure);
    if (!text.empty())
      ei->bstrDescription = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
}

using SlotFn = void (*)();

SlotFn slot_at(void* instance, SHORT offset) {
  // The instance starts with its function-table pointer; offset is in bytes.
  auto table = *static_cast<SlotFn* const*>(instance);
  // With 8-byte pointers, offset 24 is entry 3.
  return table[static_cast<size_t>(offset) / sizeof(SlotFn)];
}

}  // namespace

// Builds three views of the type's functions: shapes by function index, members sorted by
// identifier, and an open-addressed hash table of names. The table keeps pointers to the names
// inside `type`, so the type must outlive the index and its function list must not be changed.
DispatchIndex::DispatchIndex(const TypeLibraryModel::Type& type) {
  const auto& fs = type.functions;
  for (size_t i = 0; i < fs.size(); ++i) {
    shapes_.push_back(shape_of(fs[i]));
    auto it = std::find_if(members_.begin(), members_.end(),
                           [&](const Member& m) { return m.id == fs[i].memid; });
    if (it == members_.end()) {
      // -1 marks a kind for which the member has no function.
      members_.push_back(Member{fs[i].memid, {-1, -1, -1, -1}});
      it = members_.end() - 1;
    }
    // If two functions share both identifier and kind, the later one replaces the earlier.
    it->by_kind[kind_slot(fs[i].invkind)] = static_cast<int32_t>(i);
  }
  std::sort(members_.begin(), members_.end(),
            [](const Member& a, const Member& b) { return a.id < b.id; });

  // A power of two lets a mask replace the modulo, and twice the number of functions keeps at
  // least half the slots empty, so that probing always meets a free slot and ends. Five functions
  // need 10 and get 16.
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
  // The binary search relies on the constructor's sort by identifier.
  auto it = std::lower_bound(members_.begin(), members_.end(), id,
                             [](const Member& m, MEMBERID v) { return m.id < v; });
  return (it != members_.end() && it->id == id) ? &*it : nullptr;
}

bool DispatchIndex::lookup(const OLECHAR* name, MEMBERID* id) const {
  size_t length;
  uint32_t h = folded_hash(name, &length);
  size_t mask = names_.size() - 1;
  // An empty slot proves that the name is absent, because insertion fills the first free slot of
  // the same probe sequence and nothing is ever removed.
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
  // Names that are not found keep DISPID_UNKNOWN, so the caller can tell which ones failed.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (!dispatch_ || !names[0] || !dispatch_->lookup(names[0], &ids[0])) return DISP_E_UNKNOWNNAME;
  // The further names are the member's parameters, by position.
  HRESULT hr = S_OK;
  const TypeLibraryModel::Function* f = function_of(ids[0]);
  // An unknown parameter does not stop the loop: the others still get their identifiers, and the
  // call as a whole returns DISP_E_UNKNOWNNAME.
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
  if (!dispatch_) return -1;
  const DispatchIndex::Member* member = dispatch_->find(id);
  if (!member) return -1;
  // A caller may ask for a method and a get at once; a put is never mistaken for either.
  int32_t function = -1;
  // A put flag decides alone, whatever other flags come with it; if the member has no put, the
  // result is -1 and no get is tried.
  if (flags & DISPATCH_PROPERTYPUT)
    function = member->by_kind[2];
  else if (flags & DISPATCH_PROPERTYPUTREF)
    function = member->by_kind[3];
  else {
    // The method comes first, and the get is used only when there is no method.
    if (flags & DISPATCH_METHOD) function = member->by_kind[0];
    if (function < 0 && (flags & DISPATCH_PROPERTYGET)) function = member->by_kind[1];
  }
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
  // The call comes first because the trace shows its result and status. The function is then
  // looked up again, since `call` does not tell which one it chose.
  const HRESULT hr = call(instance, id, flags, params, result, excepinfo, arg_error);
  trace::emit(trace::Channel::kDispatch, [&] {
    const int32_t function = called_function(id, flags);
    if (function < 0) return invoke_trace_text(nullptr, false, id, params, result, hr, excepinfo);
    const DispatchIndex::Shape shape = dispatch_->shape(static_cast<size_t>(function));
    return invoke_trace_text(
        &functions()[static_cast<size_t>(function)],
        shape == DispatchIndex::Shape::kGetText || shape == DispatchIndex::Shape::kGetVariant, id,
        params, result, hr, excepinfo);
  });
  return hr;
}

// Works in two passes over the shape: the first only checks the arguments, the second calls the
// slot. A bad request is thus refused before the instance's function table is read.
HRESULT TypeDescription::call(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error) {
  if (!instance || !params) return E_INVALIDARG;
  // Named arguments are part of the total, so they can never outnumber it; a count without its
  // array is refused as well.
  if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs) ||
      params->cNamedArgs > params->cArgs)
    return E_INVALIDARG;
  const int32_t function = called_function(id, flags);
  if (function < 0) return DISP_E_MEMBERNOTFOUND;
  const auto& f = functions()[static_cast<size_t>(function)];
  DispatchIndex::Shape shape = dispatch_->shape(static_cast<size_t>(function));

  HRESULT hr;
  switch (shape) {
    case DispatchIndex::Shape::kNoArguments:
    case DispatchIndex::Shape::kGetText:
    case DispatchIndex::Shape::kGetVariant:
      if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
      break;
    case DispatchIndex::Shape::kPutText:
      if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      // The single argument must carry the name DISPID_PROPERTYPUT, as StepRunner::put sends it; a
      // positional value is refused.
      if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
        if (arg_error) *arg_error = 0;
        return DISP_E_PARAMNOTFOUND;
      }
      break;
    case DispatchIndex::Shape::kUnsupported:
      return DISP_E_BADVARTYPE;
  }

  SlotFn slot = slot_at(instance, f.vtable_offset);
  switch (shape) {
    case DispatchIndex::Shape::kNoArguments:
      hr = reinterpret_cast<HRESULT (*)(void*)>(slot)(instance);
      // `result` is initialised, not cleared, so a value it still owned would leak: the caller
      // passes an empty one. When the member fails, it is left as it was.
      if (SUCCEEDED(hr) && result) VariantInit(result);
      break;
    case DispatchIndex::Shape::kGetText: {
      BSTR text = nullptr;
      hr = reinterpret_cast<HRESULT (*)(void*, BSTR*)>(slot)(instance, &text);
      // On success the string passes to the caller through `result`. Otherwise it is freed here,
      // which also covers a caller that wants no result; SysFreeString accepts null.
      if (SUCCEEDED(hr) && result) {
        VariantInit(result);
        result->vt = VT_BSTR;
        result->bstrVal = text;
      } else {
        SysFreeString(text);
      }
      break;
    }
    case DispatchIndex::Shape::kGetVariant: {
      VARIANT value;
      VariantInit(&value);
      hr = reinterpret_cast<HRESULT (*)(void*, VARIANT*)>(slot)(instance, &value);
      // The plain copy hands over whatever the variant owns, so `value` must not be cleared
      // afterwards.
      if (SUCCEEDED(hr) && result)
        *result = value;
      else
        VariantClear(&value);
      break;
    }
    case DispatchIndex::Shape::kPutText: {
      const VARIANT& given = params->rgvarg[0];
      auto put = reinterpret_cast<HRESULT (*)(void*, BSTR)>(slot);
      // A string goes to the member directly and stays the caller's. Other types are converted to
      // a temporary first, so the integer 5 arrives as "5", and the temporary is cleared after the
      // put.
      if (given.vt == VT_BSTR) {
        hr = put(instance, given.bstrVal);
      } else {
        VARIANT text;
        VariantInit(&text);
        // A value with no text form is refused before the member runs, so the property keeps its
        // value.
        if (FAILED(VariantChangeType(&text, &given, 0, VT_BSTR))) {
          if (arg_error) *arg_error = 0;
          return DISP_E_TYPEMISMATCH;
        }
        hr = put(instance, text.bstrVal);
        VariantClear(&text);
      }
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  // The caller sees DISP_E_EXCEPTION for a failure of the member itself and finds the member's own
  // status in `scode`. Failures of the checks above return their own codes and leave EXCEPINFO
  // unfilled.
  if (FAILED(hr)) {
    fill_exception(hr, excepinfo);
    return DISP_E_EXCEPTION;
  }
  // Other success codes of the member, such as S_FALSE, are reported as S_OK too.
  return S_OK;
}

}  // namespace ostrel::com::detail

extern "C" {

// Only forwards to the type description, whose GetIDsOfNames checks the remaining arguments.
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!info) return E_INVALIDARG;
  return info->GetIDsOfNames(names, count, ids);
}

HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error) {
  // Only `info` is tested here, because the call goes through it; `instance` and `params` are left
  // to its Invoke.
  if (!info) return E_INVALIDARG;
  return info->Invoke(instance, id, flags, params, result, excepinfo, arg_error);
}

}  // extern "C"
