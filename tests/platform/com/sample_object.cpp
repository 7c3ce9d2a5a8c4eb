/*
 * Implements the object that the dispatch tests call, and the library that makes it.
 * `SampleLibrary` encodes the model, loads it and keeps the type information of `ISample`;
 * `SampleObject` passes name lookup and `Invoke` to that information, which calls back into the
 * object's own function table. Many members write what they received to the library's `last_call`,
 * shared by all its objects. Objects hold a plain reference to the library, so it must outlive
 * them.
 */
#include "sample_object.h"

#include <atomic>
#include <cstdio>

#include "ostrel/com/enumerator.h"
#include "ostrel/com/error.h"

namespace ostrel::testing::sample {

namespace {

// A value as the record shows it; one that has no text (Null, an object) is "?".
std::u16string text_of(const VARIANT& v) {
  if (v.vt == VT_ERROR) return u"error " + com::utf8_to_utf16_lossy(std::to_string(v.scode));
  com::Variant text;
  if (FAILED(VariantChangeType(text.put(), &v, 0, VT_BSTR))) return u"?";
  return com::Bstr::copy_of(text.raw().bstrVal).str();
}

// Seventeen significant digits identify a double exactly, so 0.1 shows as 0.10000000000000001.
std::u16string real(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", d);
  return com::utf8_to_utf16_lossy(text);
}

std::u16string integer(long long n) {
  return com::utf8_to_utf16_lossy(std::to_string(n));
}

std::u16string unsigned_number(unsigned long long n) {
  return com::utf8_to_utf16_lossy(std::to_string(n));
}

// The caller owns the returned string and frees it with SysFreeString. If allocation fails, `*out`
// is left null.
HRESULT hand_out(const std::u16string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

class SampleObject final : public ISample {
 public:
  SampleObject(SampleLibrary& owner, std::vector<com::Variant> items)
      : owner_(owner), items_(std::move(items)) {}

  // The three interfaces share one pointer, which also keeps COM's rule that asking for IUnknown
  // gives the same address each time. A refused request clears the output.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISample) {
      *object = static_cast<ISample*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone after `delete`. The atomic decrement
    // lets just one thread see zero.
    ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    // The caller receives a reference of its own and must release it.
    owner_.dispatch_info().AddRef();
    *info = &owner_.dispatch_info();
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispGetIDsOfNames(&owner_.dispatch_info(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepinfo, UINT* arg_error) override {
    return DispInvoke(static_cast<ISample*>(this), &owner_.dispatch_info(), id, flags, params,
                      result, excepinfo, arg_error);
  }

  HRESULT get_Item(VARIANT key, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    // Recorded before the lookup, so a failed one shows in `last_call` too.
    owner_.last_call = u"Item(" + text_of(key) + u")";
    // A text key is compared with the text items alone and the first match wins. It is not tried
    // as a number, so "1" does not mean index 1.
    if (key.vt == VT_BSTR) {
      for (const com::Variant& item : items_)
        if (item.type() == VT_BSTR && item.to_text().view() == std::u16string_view(key.bstrVal))
          return VariantCopy(value, &item.raw());
      return DISP_E_BADINDEX;
    }
    // Converts a copy, leaving the caller's key as it was. A failed conversion becomes a status
    // here, because an exception must not cross a COM call.
    com::Variant index = com::Variant::copy_of(key);
    try {
      index = index.converted(VT_I4);
    } catch (const com::ComError& e) {
      return e.code();
    }
    LONG i = index.raw().lVal;
    // Indices start at zero: with three items 0 to 2 succeed, while -1 and 3 give DISP_E_BADINDEX.
    if (i < 0 || static_cast<size_t>(i) >= items_.size()) return DISP_E_BADINDEX;
    return VariantCopy(value, &items_[static_cast<size_t>(i)].raw());
  }
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown** enumerator) override {
    if (!enumerator) return E_POINTER;
    *enumerator = com::make_variant_enumerator(items_);
    return S_OK;
  }
  HRESULT Open(BSTR name, LONG mode, VARIANT_BOOL create, BSTR tag, ISample** opened) override {
    if (!opened) return E_POINTER;
    owner_.last_call = u"Open(" + com::Bstr::copy_of(name).str() + u", " + integer(mode) + u", " +
                       (create ? u"True" : u"False") + u", " + com::Bstr::copy_of(tag).str() + u")";
    // The new object starts with one reference, which passes to the caller, so there is no AddRef.
    // It has no items, keeps the name as its text, and records into the same library.
    auto* child = new SampleObject(owner_, {});
    child->text_ = com::Bstr::copy_of(name).str();
    *opened = child;
    return S_OK;
  }
  HRESULT Swap(LONG* number_at, BSTR* text) override {
    if (!number_at || !text) return E_POINTER;
    owner_.last_call =
        u"Swap(" + integer(*number_at) + u", " + com::Bstr::copy_of(*text).str() + u")";
    *number_at =
        static_cast<LONG>(static_cast<uint32_t>(*number_at) * 2u);  // wraps, as the test needs none
    // The old text must be copied before it is freed. The member owns an in-out string while it
    // runs, so it frees the old one and stores a new one; if allocation fails the caller finds
    // null, not a freed pointer.
    std::u16string changed = com::Bstr::copy_of(*text).str() + u"!";
    SysFreeString(*text);
    return hand_out(changed, text);
  }
  HRESULT Describe(VARIANT what, BSTR* description) override {
    owner_.last_call = u"Describe";
    // Other errors fall through to the general form. A VT_I4 of 5 gives "vt 3: 5", and Null gives
    // "vt 1: ?".
    if (what.vt == VT_ERROR && what.scode == DISP_E_PARAMNOTFOUND)
      return hand_out(u"left out", description);
    return hand_out(u"vt " + integer(what.vt) + u": " + text_of(what), description);
  }
  HRESULT get_Text(BSTR* text) override { return hand_out(text_, text); }
  HRESULT put_Text(BSTR text) override {
    // Copied because the argument still belongs to the caller.
    text_ = com::Bstr::copy_of(text).str();
    owner_.last_call = u"Text = " + text_;
    return S_OK;
  }
  HRESULT Add(DOUBLE left, LONG right, SHORT small, DOUBLE* sum) override {
    if (!sum) return E_POINTER;
    *sum = left + right + small;
    return S_OK;
  }
  HRESULT get_Parent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    // The caller gets a counted reference to this same object; `Unknown` does likewise.
    AddRef();
    *parent = this;
    return S_OK;
  }
  HRESULT Reset() override {
    owner_.last_call = u"Reset";
    return S_OK;
  }
  HRESULT Fail(LONG code) override {
    owner_.last_call = u"Fail";
    // The code appears in the message as signed decimal: E_FAIL reads "Sample failure
    // -2147467259".
    return com::set_error_info(static_cast<HRESULT>(code), u"Sample failure " + integer(code),
                               u"Sample", IID_ISample);
  }
  HRESULT Wide(LONGLONG i8, ULONGLONG ui8, FLOAT r4, DATE date, CY cy, BYTE ui1,
               BSTR* text) override {
    // The float is widened exactly, so 0.1 as a float prints 0.10000000149011612. Currency prints
    // its raw integer, scaled by 10000, so 1.5 shows as 15000. The byte prints as a number, not as
    // a character.
    return hand_out(integer(i8) + u" " + unsigned_number(ui8) + u" " + real(double{r4}) + u" " +
                        real(date) + u" " + integer(cy.int64) + u" " + integer(ui1),
                    text);
  }
  HRESULT Unknown(IUnknown** unknown) override {
    if (!unknown) return E_POINTER;
    AddRef();
    *unknown = static_cast<ISample*>(this);
    return S_OK;
  }
  HRESULT Plain(LONG n) override {
    owner_.last_call = u"Plain(" + integer(n) + u")";
    return S_OK;
  }
  // Reads the other object's text through its interface. The argument is borrowed for the call: no
  // reference is kept or released.
  HRESULT Adopt(ISample* other, BSTR* text) override {
    if (!other) return hand_out(u"nobody", text);
    return other->get_Text(text);
  }

 private:
  ~SampleObject() = default;

  // Starts at one for the creator. The destructor is private, so an object ends through `Release`.
  std::atomic<ULONG> refs_{1};
  SampleLibrary& owner_;
  std::vector<com::Variant> items_;
  std::u16string text_;
};

SampleLibrary::SampleLibrary() {
  const std::vector<uint8_t> bytes = com::encode_type_library(sample_library());
  com::check(OstrelLoadTypeLibFromMemory(bytes.data(), bytes.size(), library_.put()));
  // The index must match the model's type order; it selects the interface that `Invoke` and
  // `GetIDsOfNames` work from.
  com::check(library_->GetTypeInfo(kISample, dispatch_.put()));
}

// The pointer is stored straight into the ComPtr, which takes over the initial reference; an
// AddRef here would leak the object. The object keeps a reference to this library, so the library
// must stay at its address.
com::ComPtr<ISample> SampleLibrary::create(std::vector<com::Variant> items) {
  com::ComPtr<ISample> object;
  *object.put() = new SampleObject(*this, std::move(items));
  return object;
}

}  // namespace ostrel::testing::sample
