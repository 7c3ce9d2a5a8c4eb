/* The C view of the ABI, as a C compiler lays it out, for the C++ side to compare. */
#include "c_view.h"

#include <ostrel/c/ostrel.h>

/* Collects what a C compiler makes of the public headers into constant arrays, and c_view hands
   them out as pointers with counts. Each entry carries a name, by which the C++ test finds its own
   value to compare, so the order of entries doesn't matter but the spelling does. The two ABI
   macros must be defined before abi_layouts.h is included, because they turn its list into
   initializers. */
#define ABI_SIZE(type) \
  { #type, sizeof(type) }
#define ABI_FIELD(type, field) \
  { #type "." #field, offsetof(type, field) }
/* A function table is a row of equal pointers, so the offset divided by the size of one is the
   index: with 8-byte pointers, Invoke at offset 48 is slot 6. */
#define SLOT(table, method) \
  { #table "." #method, offsetof(table, method) / sizeof(void (*)(void)) }

static const CViewLayout layouts[] = {
#include "abi_layouts.h"
};

/* A slot depends on the entries ahead of it, so a method added or dropped earlier in a table
   shifts the index recorded here. */
static const CViewSlot slots[] = {
    SLOT(IDispatchVtbl, Invoke),          SLOT(ITypeInfoVtbl, GetNames),
    SLOT(ITypeInfoVtbl, ReleaseFuncDesc), SLOT(IConnectionPointVtbl, Unadvise),
    SLOT(IPersistPropertyBagVtbl, Save),  SLOT(IOstrelSiteVtbl, SetControlWidth),
    SLOT(IOstrelControlVtbl, GetExtent),  SLOT(IPropertyBagVtbl, Write),
    SLOT(IErrorInfoVtbl, GetDescription), SLOT(ITypeInfoVtbl, GetVarDesc),
    SLOT(ITypeInfoVtbl, ReleaseVarDesc),  SLOT(ITypeLibVtbl, GetTypeInfoType),
    SLOT(ITypeLibVtbl, ReleaseTLibAttr),  SLOT(IEnumVARIANTVtbl, Next),
    SLOT(IEnumVARIANTVtbl, Clone),
};

/* Only addresses are kept; the reader compares the 16 bytes behind them. */
static const CViewIid iids[] = {
    {"IUnknown", &IID_IUnknown},
    {"IClassFactory", &IID_IClassFactory},
    {"IDispatch", &IID_IDispatch},
    {"ITypeInfo", &IID_ITypeInfo},
    {"ITypeLib", &IID_ITypeLib},
    {"IEnumVARIANT", &IID_IEnumVARIANT},
    {"IErrorInfo", &IID_IErrorInfo},
    {"IConnectionPointContainer", &IID_IConnectionPointContainer},
    {"IConnectionPoint", &IID_IConnectionPoint},
    {"IPropertyNotifySink", &IID_IPropertyNotifySink},
    {"IPersist", &IID_IPersist},
    {"IPersistPropertyBag", &IID_IPersistPropertyBag},
    {"IPropertyBag", &IID_IPropertyBag},
    {"IErrorLog", &IID_IErrorLog},
    {"IOstrelSite", &IID_IOstrelSite},
    {"IOstrelControl", &IID_IOstrelControl},
};

/* Widening keeps the sign: DISP_E_EXCEPTION, 0x80020009, gives -2147352567 from a signed 32-bit
   type but 2147614729 from an unsigned one, so a difference in type shows up as a difference in
   value. */
static const CViewConstant constants[] = {
    {"VT_BSTR", VT_BSTR},
    {"VT_BOOL", VT_BOOL},
    {"VT_DATE", VT_DATE},
    {"VT_I8", VT_I8},
    {"VT_BYREF", VT_BYREF},
    {"DISP_E_EXCEPTION", (long long)DISP_E_EXCEPTION},
    {"DISP_E_UNKNOWNNAME", (long long)DISP_E_UNKNOWNNAME},
    {"DISP_E_MEMBERNOTFOUND", (long long)DISP_E_MEMBERNOTFOUND},
    {"RPC_E_WRONG_THREAD", (long long)RPC_E_WRONG_THREAD},
    {"CO_E_CLASSSTRING", (long long)CO_E_CLASSSTRING},
    {"DISPID_PROPERTYPUT", DISPID_PROPERTYPUT},
    {"COINIT_APARTMENTTHREADED", COINIT_APARTMENTTHREADED},
    {"DISP_E_PARAMNOTFOUND", (long long)DISP_E_PARAMNOTFOUND},
    {"DISP_E_NONAMEDARGS", (long long)DISP_E_NONAMEDARGS},
    {"TYPE_E_ELEMENTNOTFOUND", (long long)TYPE_E_ELEMENTNOTFOUND},
    {"DISPID_NEWENUM", DISPID_NEWENUM},
    {"PARAMFLAG_FOPT", PARAMFLAG_FOPT},
    {"PARAMFLAG_FHASDEFAULT", PARAMFLAG_FHASDEFAULT},
    {"FUNCFLAG_FRESTRICTED", FUNCFLAG_FRESTRICTED},
    {"VAR_CONST", VAR_CONST},
};

/* Right for real arrays only; given a pointer, it would divide the pointer's own size. */
#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

/* The view is returned by value, but its pointers lead to static arrays and stay valid for the
   whole run. The initializers follow the order of the fields in CView. */
CView c_view(void) {
  CView view = {layouts, COUNT(layouts), slots,     COUNT(slots),
                iids,    COUNT(iids),    constants, COUNT(constants)};
  return view;
}
