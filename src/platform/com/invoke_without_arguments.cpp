// A dispatch call without arguments in one foreign call, for clients in other languages whose
// every foreign call costs more than the call itself: a short text result comes back as its
// bytes in the caller's buffer, read without a further call to free it.
#include <cstring>

#include "ostrel/com/api.h"

extern "C" {
OSTREL_COM_API LONG OstrelInvokeWithoutArguments(IDispatch* object, DISPID member, LCID locale,
                                                 WORD flags, VARIANT* result, EXCEPINFO* excepinfo,
                                                 void* text, UINT capacity);
}

extern "C" LONG OstrelInvokeWithoutArguments(IDispatch* object, DISPID member, LCID locale,
                                             WORD flags, VARIANT* result, EXCEPINFO* excepinfo,
                                             void* text, UINT capacity) {
  if (!object || !result) return E_POINTER;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  UINT argument_error = 0;
  const HRESULT status =
      object->Invoke(member, IID_NULL, locale, flags, &none, result, excepinfo, &argument_error);
  if (FAILED(status)) return status;
  if (result->vt != VT_BSTR || !text) return 0;
  // A null BSTR is the empty text.
  const UINT size = SysStringByteLen(result->bstrVal);
  if (size > capacity) return 0;
  if (size) std::memcpy(text, result->bstrVal, size);
  SysFreeString(result->bstrVal);
  result->vt = VT_EMPTY;
  return static_cast<LONG>(size) + 1;
}
