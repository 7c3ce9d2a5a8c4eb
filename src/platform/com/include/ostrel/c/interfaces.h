/* The runtime's interfaces for C: each is a structure whose one member points at a table of
 * function pointers, in the platform's method order, IUnknown's three first.
 *
 * The ABI this rests on: the runtime declares its interfaces as C++ classes with only pure
 * virtual methods and a protected, non-virtual destructor (objects end through Release, never
 * through delete), so the Itanium C++ ABI lays each object out as one pointer to a table that
 * holds exactly the declared methods, base interface first, and nothing else (no destructor
 * slots). A method is an ordinary function taking the interface pointer first, then its
 * arguments; a C++ reference (REFIID and the like) is a pointer. Call as
 *   object->lpVtbl->Method(object, ...).
 * A C object that the runtime calls (a site, a sink, a bag) is laid out the same way. */
#ifndef OSTREL_C_INTERFACES_H
#define OSTREL_C_INTERFACES_H

#include "ostrel/c/types.h"

#define OSTREL_C_IID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  static const IID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}

OSTREL_C_IID(IID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
OSTREL_C_IID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x46);
OSTREL_C_IID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x00, 0x46);
OSTREL_C_IID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x46);
OSTREL_C_IID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x46);
OSTREL_C_IID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x46);
OSTREL_C_IID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x46);
OSTREL_C_IID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1,
             0x19);
OSTREL_C_IID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA,
             0x00, 0x34, 0x1D, 0x07);
OSTREL_C_IID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34,
             0x1D, 0x07);
OSTREL_C_IID(IID_IPropertyNotifySink, 0x9BFBBC02, 0xEFF1, 0x101A, 0x84, 0xED, 0x00, 0xAA, 0x00,
             0x34, 0x1D, 0x07);
OSTREL_C_IID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x46);
OSTREL_C_IID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00,
             0x4B, 0xB8, 0x51);
OSTREL_C_IID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
             0x51);
OSTREL_C_IID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
             0x51);
OSTREL_C_IID(IID_IOstrelSite, 0x5C506567, 0x7737, 0x49C3, 0xB7, 0x37, 0x36, 0x7A, 0x31, 0xE8, 0x33,
             0xFA);
OSTREL_C_IID(IID_IOstrelControl, 0x00307744, 0x313A, 0x4212, 0x89, 0x13, 0x85, 0xA7, 0x04, 0x22,
             0x7E, 0x17);

/* A method returning a status, as a member of a function table. */
#define OSTREL_C_METHOD(name) HRESULT(*name)

/* IUnknown's methods, first in every table. */
#define OSTREL_C_IUNKNOWN_METHODS(T)                                         \
  OSTREL_C_METHOD(QueryInterface)(T * self, const IID* riid, void** object); \
  ULONG (*AddRef)(T * self);                                                 \
  ULONG (*Release)(T * self)

#define OSTREL_C_INTERFACE(T)     \
  typedef struct T T;             \
  typedef struct T##Vtbl T##Vtbl; \
  struct T {                      \
    const T##Vtbl* lpVtbl;        \
  }

OSTREL_C_INTERFACE(IUnknown);
OSTREL_C_INTERFACE(IClassFactory);
OSTREL_C_INTERFACE(IDispatch);
OSTREL_C_INTERFACE(ITypeInfo);
OSTREL_C_INTERFACE(ITypeLib);
OSTREL_C_INTERFACE(IEnumVARIANT);
OSTREL_C_INTERFACE(IErrorInfo);
OSTREL_C_INTERFACE(IConnectionPointContainer);
OSTREL_C_INTERFACE(IConnectionPoint);
OSTREL_C_INTERFACE(IPropertyNotifySink);
OSTREL_C_INTERFACE(IPersistPropertyBag);
OSTREL_C_INTERFACE(IPropertyBag);
OSTREL_C_INTERFACE(IErrorLog);
OSTREL_C_INTERFACE(IOstrelSite);
OSTREL_C_INTERFACE(IOstrelControl);

/* Objects this header only passes along. */
typedef struct ITypeComp ITypeComp;
typedef struct IEnumConnections IEnumConnections;
typedef struct IEnumConnectionPoints IEnumConnectionPoints;

struct IUnknownVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IUnknown);
};

struct IClassFactoryVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IClassFactory);
  OSTREL_C_METHOD(CreateInstance)
  (IClassFactory* self, IUnknown* outer, const IID* riid, void** object);
  OSTREL_C_METHOD(LockServer)(IClassFactory* self, BOOL lock);
};

struct IDispatchVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IDispatch);
  OSTREL_C_METHOD(GetTypeInfoCount)(IDispatch* self, UINT* count);
  OSTREL_C_METHOD(GetTypeInfo)(IDispatch* self, UINT index, LCID lcid, ITypeInfo** info);
  OSTREL_C_METHOD(GetIDsOfNames)
  (IDispatch* self, const IID* riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
  OSTREL_C_METHOD(Invoke)
  (IDispatch* self, DISPID id, const IID* riid, LCID lcid, WORD flags, DISPPARAMS* params,
   VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error);
};

struct ITypeInfoVtbl {
  OSTREL_C_IUNKNOWN_METHODS(ITypeInfo);
  OSTREL_C_METHOD(GetTypeAttr)(ITypeInfo* self, TYPEATTR** attr);
  OSTREL_C_METHOD(GetTypeComp)(ITypeInfo* self, ITypeComp** comp);
  OSTREL_C_METHOD(GetFuncDesc)(ITypeInfo* self, UINT index, FUNCDESC** desc);
  OSTREL_C_METHOD(GetVarDesc)(ITypeInfo* self, UINT index, VARDESC** desc);
  OSTREL_C_METHOD(GetNames)(ITypeInfo* self, MEMBERID id, BSTR* names, UINT capacity, UINT* count);
  OSTREL_C_METHOD(GetRefTypeOfImplType)(ITypeInfo* self, UINT index, HREFTYPE* ref);
  OSTREL_C_METHOD(GetImplTypeFlags)(ITypeInfo* self, UINT index, INT* flags);
  OSTREL_C_METHOD(GetIDsOfNames)(ITypeInfo* self, LPOLESTR* names, UINT count, MEMBERID* ids);
  OSTREL_C_METHOD(Invoke)
  (ITypeInfo* self, void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
   EXCEPINFO* excepinfo, UINT* arg_error);
  OSTREL_C_METHOD(GetDocumentation)
  (ITypeInfo* self, MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file);
  OSTREL_C_METHOD(GetDllEntry)
  (ITypeInfo* self, MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal);
  OSTREL_C_METHOD(GetRefTypeInfo)(ITypeInfo* self, HREFTYPE ref, ITypeInfo** info);
  OSTREL_C_METHOD(AddressOfMember)(ITypeInfo* self, MEMBERID id, INVOKEKIND kind, void** address);
  OSTREL_C_METHOD(CreateInstance)(ITypeInfo* self, IUnknown* outer, const IID* riid, void** object);
  OSTREL_C_METHOD(GetMops)(ITypeInfo* self, MEMBERID id, BSTR* mops);
  OSTREL_C_METHOD(GetContainingTypeLib)(ITypeInfo* self, ITypeLib** lib, UINT* index);
  void (*ReleaseTypeAttr)(ITypeInfo* self, TYPEATTR* attr);
  void (*ReleaseFuncDesc)(ITypeInfo* self, FUNCDESC* desc);
  void (*ReleaseVarDesc)(ITypeInfo* self, VARDESC* desc);
};

struct ITypeLibVtbl {
  OSTREL_C_IUNKNOWN_METHODS(ITypeLib);
  UINT (*GetTypeInfoCount)(ITypeLib* self);
  OSTREL_C_METHOD(GetTypeInfo)(ITypeLib* self, UINT index, ITypeInfo** info);
  OSTREL_C_METHOD(GetTypeInfoType)(ITypeLib* self, UINT index, TYPEKIND* kind);
  OSTREL_C_METHOD(GetTypeInfoOfGuid)(ITypeLib* self, const GUID* guid, ITypeInfo** info);
  OSTREL_C_METHOD(GetLibAttr)(ITypeLib* self, TLIBATTR** attr);
  OSTREL_C_METHOD(GetTypeComp)(ITypeLib* self, ITypeComp** comp);
  /* index -1 describes the library itself. */
  OSTREL_C_METHOD(GetDocumentation)
  (ITypeLib* self, INT index, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file);
  OSTREL_C_METHOD(IsName)(ITypeLib* self, LPOLESTR name, ULONG hash, BOOL* found);
  OSTREL_C_METHOD(FindName)
  (ITypeLib* self, LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids, USHORT* found);
  void (*ReleaseTLibAttr)(ITypeLib* self, TLIBATTR* attr);
};

/* A collection's enumerator: Next copies out up to `count` values (S_FALSE when fewer were
 * left; `fetched` may be null only for one), Skip past the end gives S_FALSE, Clone keeps the
 * position. */
struct IEnumVARIANTVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IEnumVARIANT);
  OSTREL_C_METHOD(Next)(IEnumVARIANT* self, ULONG count, VARIANT* items, ULONG* fetched);
  OSTREL_C_METHOD(Skip)(IEnumVARIANT* self, ULONG count);
  OSTREL_C_METHOD(Reset)(IEnumVARIANT* self);
  OSTREL_C_METHOD(Clone)(IEnumVARIANT* self, IEnumVARIANT** copy);
};

struct IErrorInfoVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IErrorInfo);
  OSTREL_C_METHOD(GetGUID)(IErrorInfo* self, GUID* guid);
  OSTREL_C_METHOD(GetSource)(IErrorInfo* self, BSTR* source);
  OSTREL_C_METHOD(GetDescription)(IErrorInfo* self, BSTR* description);
  OSTREL_C_METHOD(GetHelpFile)(IErrorInfo* self, BSTR* help_file);
  OSTREL_C_METHOD(GetHelpContext)(IErrorInfo* self, DWORD* help_context);
};

struct IConnectionPointContainerVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IConnectionPointContainer);
  OSTREL_C_METHOD(EnumConnectionPoints)
  (IConnectionPointContainer* self, IEnumConnectionPoints** points);
  OSTREL_C_METHOD(FindConnectionPoint)
  (IConnectionPointContainer* self, const IID* riid, IConnectionPoint** point);
};

struct IConnectionPointVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IConnectionPoint);
  OSTREL_C_METHOD(GetConnectionInterface)(IConnectionPoint* self, IID* iid);
  OSTREL_C_METHOD(GetConnectionPointContainer)
  (IConnectionPoint* self, IConnectionPointContainer** container);
  OSTREL_C_METHOD(Advise)(IConnectionPoint* self, IUnknown* sink, DWORD* cookie);
  OSTREL_C_METHOD(Unadvise)(IConnectionPoint* self, DWORD cookie);
  OSTREL_C_METHOD(EnumConnections)(IConnectionPoint* self, IEnumConnections** connections);
};

/* The control's change notices, by the property's dispatch identifier. */
struct IPropertyNotifySinkVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IPropertyNotifySink);
  OSTREL_C_METHOD(OnChanged)(IPropertyNotifySink* self, DISPID id);
  OSTREL_C_METHOD(OnRequestEdit)(IPropertyNotifySink* self, DISPID id);
};

struct IErrorLogVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IErrorLog);
  OSTREL_C_METHOD(AddError)(IErrorLog* self, LPCOLESTR property, EXCEPINFO* info);
};

/* Read fails with E_INVALIDARG for a name the bag does not hold; on the way in, `value` names
 * only the kind wanted (VT_EMPTY: any) and holds nothing to free. */
struct IPropertyBagVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IPropertyBag);
  OSTREL_C_METHOD(Read)(IPropertyBag* self, LPCOLESTR name, VARIANT* value, IErrorLog* log);
  OSTREL_C_METHOD(Write)(IPropertyBag* self, LPCOLESTR name, VARIANT* value);
};

/* IPersist's GetClassID, then the bag's own three. */
struct IPersistPropertyBagVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IPersistPropertyBag);
  OSTREL_C_METHOD(GetClassID)(IPersistPropertyBag* self, CLSID* clsid);
  OSTREL_C_METHOD(InitNew)(IPersistPropertyBag* self);
  OSTREL_C_METHOD(Load)(IPersistPropertyBag* self, IPropertyBag* bag, IErrorLog* log);
  OSTREL_C_METHOD(Save)
  (IPersistPropertyBag* self, IPropertyBag* bag, BOOL clear_dirty, BOOL save_all);
};

/* The container's side of a control: ShowMessage is modal (single OK button, no icon) and
 * returns once the box is closed; the control asks for its extent in twips. */
struct IOstrelSiteVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IOstrelSite);
  OSTREL_C_METHOD(ShowMessage)(IOstrelSite* self, BSTR caption, BSTR prompt);
  OSTREL_C_METHOD(SetControlHeight)(IOstrelSite* self, FLOAT twips);
  OSTREL_C_METHOD(SetControlWidth)(IOstrelSite* self, FLOAT twips);
};

/* The control's side: the container hands it its site (null detaches) and sizes it. */
struct IOstrelControlVtbl {
  OSTREL_C_IUNKNOWN_METHODS(IOstrelControl);
  OSTREL_C_METHOD(SetSite)(IOstrelControl* self, IOstrelSite* site);
  OSTREL_C_METHOD(SetExtent)(IOstrelControl* self, FLOAT width_twips, FLOAT height_twips);
  OSTREL_C_METHOD(GetExtent)(IOstrelControl* self, FLOAT* width_twips, FLOAT* height_twips);
};

#endif /* OSTREL_C_INTERFACES_H */
