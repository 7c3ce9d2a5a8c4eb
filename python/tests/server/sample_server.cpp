// The Python client's own test object, "Ostrel.PythonSample": a collection with a default
// Item, Count and _NewEnum, members with optional, defaulted, named and by-reference
// parameters, help strings and an enum, all described by the sample type library that the
// runtime's dispatch tests build through the model. Its Invoke is written out by hand, so the
// client's tests see exactly the arguments the client passed.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "ostrel/com/bstr.h"
#include "ostrel/com/module.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"
#include "sample_library.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace ostrel::com;
namespace sample = ostrel::testing::sample;

// The enumerator interface as the platform documents it: Next, Skip, Reset, Clone.
OSTREL_IID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x46);
struct IEnumVARIANT : IUnknown {
  static constexpr const IID& iid = IID_IEnumVARIANT;
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** copy) = 0;

 protected:
  ~IEnumVARIANT() = default;
};

namespace {

ModuleDescription& module();

const std::vector<std::u16string> kItems = {u"a", u"b", u"c"};

// The library's type information of ISample, loaded once from the model's bytes.
ITypeInfo* sample_info() {
  static ITypeInfo* info = [] {
    const std::vector<uint8_t> bytes = encode_type_library(sample::sample_library());
    ComPtr<ITypeLib> library;
    ITypeInfo* found = nullptr;
    if (SUCCEEDED(OstrelLoadTypeLibFromMemory(bytes.data(), bytes.size(), library.put())))
      library->GetTypeInfoOfGuid(sample::IID_ISample, &found);
    return found;
  }();
  return info;
}

class Enumerator final : public ModuleObject<IEnumVARIANT> {
 public:
  Enumerator() : ModuleObject(module()) {}
  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    ULONG got = 0;
    for (; got < count && next_ < kItems.size(); ++got, ++next_) {
      VariantInit(&items[got]);
      items[got].vt = VT_BSTR;
      items[got].bstrVal = SysAllocStringLen(kItems[next_].data(), kItems[next_].size());
    }
    if (fetched) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    next_ = std::min(kItems.size(), next_ + count);
    return next_ < kItems.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

 private:
  size_t next_ = 0;
};

char16_t fold(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string text_of(const VARIANT& value) {
  const VARIANT* v = &value;
  if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  if (v->vt == VT_ERROR && v->scode == static_cast<SCODE>(DISP_E_PARAMNOTFOUND)) return u"missing";
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, v, 0, VT_BSTR))) return u"?";
  std::u16string out(converted.bstrVal, SysStringLen(converted.bstrVal));
  VariantClear(&converted);
  return out;
}

void put_text(VARIANT* result, const std::u16string& text) {
  if (!result) return;
  result->vt = VT_BSTR;
  result->bstrVal = SysAllocStringLen(text.data(), text.size());
}

class Sample final : public ModuleObject<IDispatch> {
 public:
  Sample() : ModuleObject(module()) {}

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = sample_info() ? 1 : 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (index != 0 || !sample_info()) return DISP_E_BADINDEX;
    sample_info()->AddRef();
    *info = sample_info();
    return S_OK;
  }
  // Member names without regard to case, then the parameter names of that member as their
  // positions.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    const auto model = sample::sample_library();
    const auto& functions = model.types[sample::kISample].functions;
    const auto same = [](std::u16string_view a, const std::u16string& b) {
      return a.size() == b.size() &&
             std::equal(a.begin(), a.end(), b.begin(),
                        [](char16_t x, char16_t y) { return fold(x) == fold(y); });
    };
    const auto found = std::find_if(functions.begin(), functions.end(),
                                    [&](const auto& f) { return same(names[0], f.name); });
    std::fill(ids, ids + count, DISPID_UNKNOWN);
    if (found == functions.end()) return DISP_E_UNKNOWNNAME;
    ids[0] = found->memid;
    HRESULT status = S_OK;
    for (UINT i = 1; i < count; ++i) {
      for (size_t p = 0; p < found->params.size(); ++p)
        if (same(names[i], found->params[p].name)) ids[i] = static_cast<DISPID>(p);
      if (ids[i] == DISPID_UNKNOWN) status = DISP_E_UNKNOWNNAME;
    }
    return status;
  }

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepinfo, UINT*) override {
    // Arguments by position: the named ones where they name it, the rest from the end.
    std::vector<VARIANT*> at(8, nullptr);
    const UINT positional = params->cArgs - params->cNamedArgs;
    for (UINT i = 0; i < params->cNamedArgs; ++i) {
      const DISPID named = params->rgdispidNamedArgs[i];
      if (named >= 0 && named < 8) at[named] = &params->rgvarg[i];
    }
    for (UINT i = 0; i < positional && i < 8; ++i) at[i] = &params->rgvarg[params->cArgs - 1 - i];
    const auto arg = [&](size_t i, const std::u16string& otherwise) {
      return at[i] ? text_of(*at[i]) : otherwise;
    };
    if (result) VariantInit(result);
    switch (id) {
      case sample::kItem:
        if (flags & DISPATCH_PROPERTYPUT) {  // the value put is the named argument, first
          if (params->cNamedArgs != 1 || params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
          text_ = arg(0, u"") + u"=" + text_of(params->rgvarg[0]);
          return S_OK;
        }
        if (!at[0]) return DISP_E_BADPARAMCOUNT;
        put_text(result, u"item " + arg(0, u""));
        return S_OK;
      case sample::kCount:
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(kItems.size());
        return S_OK;
      case sample::kNewEnum:
      case sample::kUnknown:
        result->vt = VT_UNKNOWN;
        result->punkVal = new Enumerator;
        return S_OK;
      case sample::kOpen:
        if (!at[0]) return DISP_E_PARAMNOTFOUND;
        put_text(result, arg(0, u"") + u"|" + arg(1, u"1") + u"|" + arg(2, u"False") + u"|" +
                             arg(3, u"none"));
        return S_OK;
      case sample::kSwap: {
        // Number becomes the length of Text, Text the number it had; each written through
        // the reference the caller gave.
        if (!at[0] || !at[1] || !(at[0]->vt & VT_BYREF) || !(at[1]->vt & VT_BYREF))
          return DISP_E_TYPEMISMATCH;
        VARIANT* number = at[0]->vt == (VT_BYREF | VT_VARIANT) ? at[0]->pvarVal : nullptr;
        VARIANT* text = at[1]->vt == (VT_BYREF | VT_VARIANT) ? at[1]->pvarVal : nullptr;
        if (!number || !text) return DISP_E_TYPEMISMATCH;
        const std::u16string old_number = text_of(*number);
        const std::u16string old_text = text_of(*text);
        VariantClear(number);
        number->vt = VT_I4;
        number->lVal = static_cast<LONG>(old_text.size());
        VariantClear(text);
        put_text(text, old_number);
        return S_OK;
      }
      case sample::kDescribe:
        put_text(result, arg(0, u"missing"));
        return S_OK;
      case sample::kText:
        if (flags & DISPATCH_PROPERTYPUT) {
          if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
          text_ = text_of(params->rgvarg[0]);
          return S_OK;
        }
        put_text(result, text_);
        return S_OK;
      case sample::kFail:
        if (excepinfo) {
          *excepinfo = EXCEPINFO{};
          const std::u16string code = arg(0, u"5");
          excepinfo->wCode = static_cast<WORD>(std::stoi(std::string(code.begin(), code.end())));
          excepinfo->bstrSource = SysAllocString(u"Ostrel.PythonSample");
          excepinfo->bstrDescription = SysAllocString(u"Failed on purpose");
          excepinfo->bstrHelpFile = SysAllocString(u"sample.hlp");
          excepinfo->dwHelpContext = 7;
        }
        return DISP_E_EXCEPTION;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  std::u16string text_;
};

const ClassEntry kClasses[] = {{&sample::CLSID_Sample, create_object<Sample>}};

#define SAMPLE_CLSID u"{5A3C1E12-7D2B-4C61-9E11-203142536475}"
const RegistryEntry kRegistry[] = {
    {u"CLSID\\" SAMPLE_CLSID, nullptr, RegistryEntry::kString, u"Ostrel Python sample", 0},
    {u"CLSID\\" SAMPLE_CLSID u"\\InprocServer32", nullptr, RegistryEntry::kString, u"%MODULE%", 0},
    {u"CLSID\\" SAMPLE_CLSID u"\\InprocServer32", u"ThreadingModel", RegistryEntry::kString,
     u"Apartment", 0},
    {u"CLSID\\" SAMPLE_CLSID u"\\ProgID", nullptr, RegistryEntry::kString, u"Ostrel.PythonSample",
     0},
    {u"Ostrel.PythonSample", nullptr, RegistryEntry::kString, u"Ostrel Python sample", 0},
    {u"Ostrel.PythonSample\\CLSID", nullptr, RegistryEntry::kString, SAMPLE_CLSID, 0},
};

ModuleDescription& module() {
  static ModuleDescription description{kClasses, 1, kRegistry, std::size(kRegistry), false};
  return description;
}

}  // namespace

EXPORT BOOL DllMain(HMODULE instance, DWORD reason, void* reserved) {
  return OstrelModuleMain(&module(), instance, reason, reserved);
}
EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return OstrelModuleGetClassObject(&module(), clsid, riid, object);
}
EXPORT HRESULT DllCanUnloadNow() {
  return OstrelModuleCanUnloadNow(&module());
}
EXPORT HRESULT DllRegisterServer() {
  return OstrelModuleRegisterServer(&module());
}
EXPORT HRESULT DllUnregisterServer() {
  return OstrelModuleUnregisterServer(&module());
}
