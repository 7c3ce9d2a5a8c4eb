/* The runtime's exported calls for C, with the platform's names and semantics. */
#ifndef OSTREL_C_RUNTIME_H
#define OSTREL_C_RUNTIME_H

#include "ostrel/c/interfaces.h"

/* Strings */
BSTR SysAllocString(const OLECHAR* text);
/* `length` counts UTF-16 units without the terminator, so the text may contain NULs. */
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
/* Here `length` counts bytes, which need not be UTF-16 text. */
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
/* Frees the string that `target` held, so it must be a valid BSTR or null beforehand. */
INT SysReAllocString(BSTR* target, const OLECHAR* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
/* Bytes rather than units: for "ab" this is 4 where SysStringLen gives 2. */
UINT SysStringByteLen(BSTR text);

/* Variants */
void VariantInit(VARIANTARG* value);
/* Frees or releases what the variant holds according to its type, so an uninitialised one must go
   through VariantInit first. */
HRESULT VariantClear(VARIANTARG* value);
/* The destination is cleared before the copy, so it must be initialised too. */
HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source);
HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                          VARTYPE type);

/* The calling thread's error info */
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
/* Moves the object to the caller, who releases it, and empties the thread's slot; S_FALSE means
   there was none. */
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

/* Task memory */
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* memory);

/* Apartments and creation */
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
HRESULT CoInitialize(void* reserved);
/* Balances each successful initialisation on the same thread, including one that returned S_FALSE. */
void CoUninitialize(void);
HRESULT CoCreateInstance(const CLSID* clsid, IUnknown* outer, DWORD context, const IID* riid,
                         void** object);
HRESULT CoGetClassObject(const CLSID* clsid, DWORD context, void* server_info, const IID* riid,
                         void** object);
HRESULT CoRegisterClassObject(const CLSID* clsid, IUnknown* factory, DWORD context, DWORD flags,
                              DWORD* cookie);
/* Takes the cookie that CoRegisterClassObject gave out. */
HRESULT CoRevokeClassObject(DWORD cookie);
void CoFreeUnusedLibraries(void);

/* Identifiers */
HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
HRESULT ProgIDFromCLSID(const CLSID* clsid, LPOLESTR* progid); /* CoTaskMemFree it */
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
/* `capacity` is in characters; a GUID needs 39 with its NUL, and 0 is returned when it does not
   fit. */
INT StringFromGUID2(const GUID* guid, LPOLESTR buffer, INT capacity);

/* Type libraries */
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib);
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error);
HRESULT OstrelLoadTypeLibFromMemory(const void* data, size_t size, ITypeLib** lib);

/* Errors: the standard description of a status, or NULL when the runtime knows none
   (SysFreeString it). */
BSTR OstrelDescribeStatus(HRESULT code);

/* A dispatch call without arguments in one call: Invoke of `call->object` with `flags`, no
   parameters, the locale of the record and its result and EXCEPINFO (filled on failure).
   Returns the failure status (< 0); or, when the result is text of at most `text_capacity`
   bytes and the record has a `text` buffer, its UTF-16 bytes copied there, the string freed and
   the result left empty, and returns the byte count plus one; else 0, the result in `result`.
   The record is the caller's, kept from call to call. */
typedef struct OstrelCallRecord {
  IDispatch* object;
  LCID locale;
  UINT text_capacity;
  VARIANT* result;
  EXCEPINFO* excepinfo;
  void* text;
} OstrelCallRecord;
LONG OstrelInvokeWithoutArguments(const OstrelCallRecord* call, DISPID member, WORD flags);

/* Collections: an enumerator over copies of `items` (count of them). */
HRESULT OstrelCreateVariantEnumerator(const VARIANT* items, ULONG count, IEnumVARIANT** out);

/* A component library's entry points, found with dlsym in the loaded library. */
typedef HRESULT (*DllRegisterServerFunction)(void);
typedef HRESULT (*DllUnregisterServerFunction)(void);
typedef HRESULT (*DllGetClassObjectFunction)(const CLSID* clsid, const IID* riid, void** object);
typedef HRESULT (*DllCanUnloadNowFunction)(void);

#endif /* OSTREL_C_RUNTIME_H */
