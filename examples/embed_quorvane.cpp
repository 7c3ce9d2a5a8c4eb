// A host program that embeds the control: it creates Ostrel.Quorvane by its ProgID through
// the registry, as any container does, puts a file name and calls three members by name.
//
//   embed_quorvane FILE
#include <ostrel/com/api.h>
#include <ostrel/com/bstr.h>
#include <ostrel/com/ocidl.h>
#include <ostrel/com/ptr.h>
#include <ostrel/com/variant.h>

#include <cstdio>

using namespace ostrel::com;

// Late-bound call of a member without arguments; the put is the one exception.
static HRESULT invoke(IDispatch* control, const char16_t* name, WORD kind, Variant* argument,
                      Variant* result) {
  std::u16string text = name;
  // GetIDsOfNames takes writable name pointers, so the constant name is copied into a string
  // first.
  LPOLESTR names[] = {text.data()};
  DISPID id;
  HRESULT status = control->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(status)) return status;
  // A property put passes its value as a named argument under DISPID_PROPERTYPUT, so params then
  // counts one argument and one named argument; a plain call leaves both counts at 0.
  DISPID put_id = DISPID_PROPERTYPUT;
  VARIANT args[1];
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  if (argument) {
    args[0] = argument->raw();
    params = {args, &put_id, 1, 1};
  }
  EXCEPINFO error{};
  status = control->Invoke(id, IID_NULL, 0, kind, &params, result ? result->put() : nullptr, &error,
                           nullptr);
  // The caller of Invoke owns these three strings. They stay null unless the call filled them, and
  // SysFreeString accepts null.
  SysFreeString(error.bstrSource);
  SysFreeString(error.bstrDescription);
  SysFreeString(error.bstrHelpFile);
  // DISP_E_EXCEPTION only says that the member failed; its own status is in scode. With scode 0,
  // DISP_E_EXCEPTION itself is returned.
  return status == DISP_E_EXCEPTION && error.scode ? error.scode : status;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: embed_quorvane FILE\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The inner block releases the control and clears the Variants before CoUninitialize, after
  // which they could no longer be used.
  int status = 1;
  {
    CLSID clsid;
    ComPtr<IDispatch> control;
    HRESULT hr = CLSIDFromProgID(u"Ostrel.Quorvane", &clsid);
    if (SUCCEEDED(hr))
      hr =
          CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.put_void());
    if (FAILED(hr)) {
      std::fprintf(stderr, "cannot create Ostrel.Quorvane: 0x%08X\n", static_cast<unsigned>(hr));
    } else {
      // A control that persists through a property bag expects InitNew when there is no saved
      // state to load.
      if (auto persistence = control.as<IPersistPropertyBag>()) persistence->InitNew();
      Variant file = Variant::text(Bstr::from_utf8(argv[1]));
      hr = invoke(control.get(), u"FileName", DISPATCH_PROPERTYPUT, &file, nullptr);
      // A failed put does not stop the loop; a later member that fails also sets 1.
      status = FAILED(hr) ? 1 : 0;
      for (const char16_t* member : {u"FileExist", u"FName", u"ShowSizeFile"}) {
        Variant result;
        hr = invoke(control.get(), member, DISPATCH_METHOD, nullptr, &result);
        const std::string name = Bstr(member).utf8();
        if (FAILED(hr)) {
          std::printf("%s failed: 0x%08X\n", name.c_str(), static_cast<unsigned>(hr));
          status = 1;
        } else if (result.type() == VT_BOOL) {
          // VARIANT_TRUE is -1, so the test is for nonzero, not for 1.
          std::printf("%s: %s\n", name.c_str(), result.raw().boolVal ? "True" : "False");
        } else if (result.is_empty()) {
          std::printf("%s: Empty\n", name.c_str());
        } else {
          std::printf("%s: %s\n", name.c_str(), result.to_text().utf8().c_str());
        }
      }
    }
  }
  CoUninitialize();
  return status;
}
