// The runtime's exported calls, with the platform's names, signatures and semantics.
#pragma once

#include "ostrel/com/hresult.h"
#include "ostrel/com/unknwn.h"

#if defined(OSTREL_COM_BUILDING)
// Needed when the library is built with hidden visibility, where an unmarked function would stay
// out of its export table; users of the header need no import marking, so for them the macro is
// empty.
#define OSTREL_COM_API __attribute__((visibility("default")))
#else
#define OSTREL_COM_API
#endif

extern "C" {

// Strings
OSTREL_COM_API BSTR SysAllocString(const OLECHAR* text);
OSTREL_COM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// The length counts bytes, not UTF-16 units: 6 bytes give a SysStringByteLen of 6 and a
// SysStringLen of 3.
OSTREL_COM_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
// Returns a truth value, not an HRESULT: failure is 0, which SUCCEEDED would take for success.
OSTREL_COM_API INT SysReAllocString(BSTR* target, const OLECHAR* text);
// Null is accepted, and Bstr relies on that: its destructor frees without a test, even after a
// move or detach has left null.
OSTREL_COM_API void SysFreeString(BSTR text);
OSTREL_COM_API UINT SysStringLen(BSTR text);
OSTREL_COM_API UINT SysStringByteLen(BSTR text);

// Variants
OSTREL_COM_API void VariantInit(VARIANTARG* value);
OSTREL_COM_API HRESULT VariantClear(VARIANTARG* value);
// The destination is cleared before it is filled, so it must already be initialised; stray bytes
// would be released as if they were a value.
OSTREL_COM_API HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source);
OSTREL_COM_API HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source,
                                         USHORT flags, VARTYPE type);

// Error info of the calling thread
OSTREL_COM_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Reading takes the info away from the thread, so a second call finds none and returns S_FALSE.
OSTREL_COM_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
OSTREL_COM_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);

// Task memory
OSTREL_COM_API void* CoTaskMemAlloc(size_t size);
OSTREL_COM_API void CoTaskMemFree(void* memory);

// Apartments and creation
OSTREL_COM_API HRESULT CoInitializeEx(void* reserved, DWORD coinit);
OSTREL_COM_API HRESULT CoInitialize(void* reserved);
// Owed once for each successful entry, S_FALSE for a repeated one included, which is why
// ApartmentScope tests SUCCEEDED rather than S_OK.
OSTREL_COM_API void CoUninitialize(void);
OSTREL_COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                                        void** object);
OSTREL_COM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info,
                                        REFIID riid, void** object);
OSTREL_COM_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context,
                                             DWORD flags, DWORD* cookie);
OSTREL_COM_API HRESULT CoRevokeClassObject(DWORD cookie);
OSTREL_COM_API void CoFreeUnusedLibraries(void);

// Identifiers
OSTREL_COM_API HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
// CLSIDFromProgID, then CoCreateInstance of the class it names, from one read of the registry:
// the results, errors and trace of the two calls, without the second read.
OSTREL_COM_API HRESULT OstrelCreateInstanceFromProgID(LPCOLESTR progid, IUnknown* outer,
                                                      DWORD context, REFIID riid, void** object);
OSTREL_COM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid);  // CoTaskMemFree it
OSTREL_COM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
OSTREL_COM_API INT StringFromGUID2(REFGUID guid, LPOLESTR buffer, INT capacity);

}  // extern "C"
