// A dispatch call without arguments in one foreign call (OstrelInvokeWithoutArguments), for
// clients in other languages: the record the caller keeps from call to call. The C view is in
// ostrel/c/runtime.h.
#pragma once

#include "ostrel/com/api.h"

extern "C" {
struct OstrelCallRecord {
  IDispatch* object;
  LCID locale;
  UINT text_capacity;
  VARIANT* result;
  EXCEPINFO* excepinfo;
  void* text;
};

OSTREL_COM_API LONG OstrelInvokeWithoutArguments(const OstrelCallRecord* call, DISPID member,
                                                 WORD flags);
}
