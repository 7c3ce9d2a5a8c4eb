// A dispatch call without arguments in one foreign call, for clients in other languages whose
// every foreign call and every argument of one costs more than the call itself: what stays the
// same from call to call sits in a record the caller keeps, and a short text result comes back
// as its bytes in the caller's buffer, read without a further call to free it.
#include <cstddef>
#include <cstring>

#include "ostrel/com/call_record.h"

static_assert(sizeof(OstrelCallRecord) == 40 && offsetof(OstrelCallRecord, result) == 16 &&
              offsetof(OstrelCallRecord, text) == 32);

extern "C" LONG OstrelInvokeWithoutArguments(const OstrelCallRecord* call, DISPID member,
                                             WORD flags) {
  if (!call || !call->object || !call->result) return E_POINTER;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  UINT argument_error = 0;
  VARIANT* result = call->result;
  const HRESULT status = call->object->Invoke(member, IID_NULL, call->locale, flags, &none, result,
                                              call->excepinfo, &argument_error);
  if (FAILED(status)) return status;
  if (result->vt != VT_BSTR || !call->text) return 0;
  // A null BSTR is the empty text.
  const UINT size = SysStringByteLen(result->bstrVal);
  if (size > call->text_capacity) return 0;
  if (size) std::memcpy(call->text, result->bstrVal, size);
  SysFreeString(result->bstrVal);
  result->vt = VT_EMPTY;
  return static_cast<LONG>(size) + 1;
}
