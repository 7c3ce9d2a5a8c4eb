/* The component runtime's ABI for C: scalar types, GUIDs, strings, variants and the structures
 * that dispatch and type information hand around. C11; C++ code uses the headers of ostrel/com
 * instead.
 *
 * Layouts and values are the automation platform's on 64-bit Linux: GUID 16 bytes, VARIANT 24
 * (the type, three reserved words, a 16-byte union), EXCEPINFO 64, DISPPARAMS 24. A BSTR points
 * at UTF-16 text that its byte length (4 bytes) precedes and a NUL follows; only the runtime's
 * SysAllocString* make one and SysFreeString frees it; a null BSTR is the empty text. */
#ifndef OSTREL_C_TYPES_H
#define OSTREL_C_TYPES_H

#ifdef __cplusplus
#error "ostrel/c/ is the C view of the ABI; C++ includes ostrel/com/api.h and its neighbours"
#endif

#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

/* The widths are fixed because 64-bit Linux makes a plain long 8 bytes, while LONG, ULONG and
   DWORD must stay 4 for the structures below to keep their layout. */
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int32_t BOOL;
typedef float FLOAT;
typedef double DOUBLE;
typedef int32_t HRESULT;
typedef int32_t SCODE;
/* UTF-16 units, so literals are written u"..."; wchar_t is 4 bytes on Linux and does not fit. */
typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
/* To the compiler this is the same type as LPOLESTR, so it does not object when a plain string is
   passed where the length prefix of a BSTR is needed. */
typedef OLECHAR* BSTR;
typedef int16_t VARIANT_BOOL;
typedef uint16_t VARTYPE;
typedef double DATE; /* days since 30 December 1899; the fraction is the time of day */
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef DWORD LCID;
typedef DWORD HREFTYPE;

/* True is -1, all 16 bits set, so a C truth value of 1 does not compare equal to it. Convert
   explicitly when storing, and test against VARIANT_FALSE when reading. */
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

/* Statuses: negative is failure. */
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
/* S_FALSE is 1 and therefore counts as success; code that must tell it from S_OK has to compare
   with it directly. */
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define HRESULT_CODE(hr) ((hr)&0xFFFF)
/* The mask also removes the sign bits that the shift brings down: E_INVALIDARG, 0x80070057, gives
   facility 7 and code 0x57. */
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
#define FACILITY_CONTROL 10

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
/* The hexadecimal constant alone is unsigned; the cast makes it negative, so that a plain test for
   < 0 works too. */
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
#define RPC_E_WRONG_THREAD ((HRESULT)0x8001010E)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
/* Also used as a value: a VT_ERROR argument with this scode stands for an optional argument left
   out. */
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802B)

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_USERDEFINED = 29,
  /* This and VT_BYREF are flags combined with a base type: VT_BYREF | VT_I4 is 0x4003, and the
     union then holds the address of a LONG. */
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000
};

/* Only pointers to these are kept here, so incomplete types suffice; interfaces.h includes this
   header and completes them. */
struct IUnknown;
struct IDispatch;

/* The vt member decides which union member may be read. The two pointers of brecVal make the union
   16 bytes, and so the whole 24. Set vt before the first use, with VariantInit, because
   VariantClear acts on whatever type it finds there. */
typedef struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    /* An amount of 1.5 is stored as 15000. */
    LONGLONG cyVal; /* currency: the value times 10,000 */
    DATE date;
    BSTR bstrVal;
    struct IUnknown* punkVal;
    struct IDispatch* pdispVal;
    struct VARIANT* pvarVal;
    void* byref;
    int8_t cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } brecVal;
  };
} VARIANT;
typedef VARIANT VARIANTARG;

typedef struct DISPPARAMS {
  /* For f(a, b, c), rgvarg[0] is c and rgvarg[2] is a. Named arguments come first,
     rgdispidNamedArgs[i] naming rgvarg[i]. */
  VARIANTARG* rgvarg; /* arguments in reverse order */
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

/* After a failed Invoke with DISP_E_EXCEPTION the caller owns the three strings and frees them
   with SysFreeString. A non-null pfnDeferredFillIn has to be called before the strings are read. */
typedef struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(struct EXCEPINFO*);
  SCODE scode;
} EXCEPINFO;

/* These are bits and may be combined: 0x3 asks for a method or a property's value, for callers
   whose syntax cannot tell the two apart. */
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN (-1)
/* A property assignment passes the new value as a named argument with this identifier. */
#define DISPID_PROPERTYPUT (-3)
#define DISPID_VALUE 0
#define DISPID_NEWENUM (-4)

/* This is zero and cannot be tested as a bit; the model is told by whether
   COINIT_APARTMENTTHREADED is set. */
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1

/* Type information: what ITypeInfo describes. */
typedef enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7
} TYPEKIND;

typedef enum FUNCKIND {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL = 1,
  FUNC_NONVIRTUAL = 2,
  FUNC_STATIC = 3,
  FUNC_DISPATCH = 4
} FUNCKIND;

/* The values equal the DISPATCH_ flags, so a function's kind can be matched against Invoke's flags
   with a bitwise and. */
typedef enum INVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8
} INVOKEKIND;

typedef enum CALLCONV { CC_CDECL = 1, CC_STDCALL = 4 } CALLCONV;

#define PARAMFLAG_FIN 0x1
#define PARAMFLAG_FOUT 0x2
#define PARAMFLAG_FLCID 0x4
#define PARAMFLAG_FRETVAL 0x8
#define PARAMFLAG_FOPT 0x10
#define PARAMFLAG_FHASDEFAULT 0x20

#define FUNCFLAG_FRESTRICTED 0x1
#define FUNCFLAG_FHIDDEN 0x40
#define TYPEFLAG_FHIDDEN 0x10
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FRESTRICTED 0x200
#define IMPLTYPEFLAG_FDEFAULT 0x1
#define IMPLTYPEFLAG_FSOURCE 0x2

typedef enum VARKIND {
  VAR_PERINSTANCE = 0,
  VAR_STATIC = 1,
  VAR_CONST = 2,
  VAR_DISPATCH = 3
} VARKIND;
/* Given to ITypeInfo's GetDocumentation, it asks about the type itself rather than a member. */
#define MEMBERID_NIL DISPID_UNKNOWN

/* The vt member selects the union member: VT_PTR uses lptdesc, VT_USERDEFINED uses hreftype, which
   GetRefTypeInfo resolves. A pointer to a LONG is VT_PTR whose lptdesc leads to a description with
   VT_I4. */
typedef struct TYPEDESC {
  union {
    struct TYPEDESC* lptdesc;
    void* lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
} TYPEDESC;

/* A parameter's default value: there when its flags hold PARAMFLAG_FHASDEFAULT. */
typedef struct PARAMDESCEX {
  ULONG cBytes;
  VARIANT varDefaultValue;
} PARAMDESCEX;

typedef struct PARAMDESC {
  PARAMDESCEX* pparamdescex;
  USHORT wParamFlags;
} PARAMDESC;

typedef struct IDLDESC {
  uintptr_t dwReserved;
  USHORT wIDLFlags;
} IDLDESC;

typedef struct ELEMDESC {
  TYPEDESC tdesc;
  /* Both views start with a pointer-sized member and a USHORT, so wIDLFlags and wParamFlags share
     the same bytes. */
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
} ELEMDESC;

/* Obtained from GetTypeAttr and given back through ReleaseTypeAttr of the same ITypeInfo. The
   counts bound the indexes: GetFuncDesc takes 0 to cFuncs - 1. */
typedef struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
} TYPEATTR;

typedef struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  /* With 8-byte slots, 24 is the fourth slot, the first after IUnknown's three. */
  SHORT oVft; /* byte offset of the function's slot in the interface's function table */
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
} FUNCDESC;

/* A variable: an enum's constant (VAR_CONST, with its value in lpvarValue). */
typedef struct VARDESC {
  MEMBERID memid;
  LPOLESTR lpstrSchema;
  union {
    ULONG oInst;
    /* Valid only when varkind is VAR_CONST; check that before following the pointer. */
    VARIANT* lpvarValue;
  };
  ELEMDESC elemdescVar;
  WORD wVarFlags;
  VARKIND varkind;
} VARDESC;

typedef enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 } SYSKIND;

typedef struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
} TLIBATTR;

/* A changed member type or order stops the build here, instead of letting C callers and the
   runtime disagree about offsets. */
_Static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
_Static_assert(sizeof(VARIANT) == 24, "VARIANT keeps the platform's 64-bit layout");
_Static_assert(offsetof(VARIANT, lVal) == 8, "a VARIANT's value follows four words");
_Static_assert(sizeof(DISPPARAMS) == 24, "DISPPARAMS keeps the platform's 64-bit layout");
_Static_assert(sizeof(EXCEPINFO) == 64, "EXCEPINFO keeps the platform's 64-bit layout");
_Static_assert(sizeof(TYPEATTR) == 96 && sizeof(FUNCDESC) == 88, "the platform's 64-bit layout");

#endif /* OSTREL_C_TYPES_H */
