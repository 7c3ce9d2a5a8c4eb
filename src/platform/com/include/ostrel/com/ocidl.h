// The platform's control interfaces: connection points, change notices, property bags,
// persistence and class info, with its method order and identifiers.
#pragma once

#include "ostrel/com/unknwn.h"

// This identifier and the next four differ only in the last digit of their first field, 0xB196B283
// to 0xB196B287, so a slip in one digit would name a neighbouring interface.
OSTREL_IID(IID_IProvideClassInfo, 0xB196B283, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34,
           0x1D, 0x07);
OSTREL_IID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
           0x34, 0x1D, 0x07);
OSTREL_IID(IID_IEnumConnectionPoints, 0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
           0x34, 0x1D, 0x07);
OSTREL_IID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34,
           0x1D, 0x07);
OSTREL_IID(IID_IEnumConnections, 0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34,
           0x1D, 0x07);
OSTREL_IID(IID_IPropertyNotifySink, 0x9BFBBC02, 0xEFF1, 0x101A, 0x84, 0xED, 0x00, 0xAA, 0x00, 0x34,
           0x1D, 0x07);
OSTREL_IID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x46);
OSTREL_IID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B,
           0xB8, 0x51);
OSTREL_IID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
           0x51);
OSTREL_IID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
           0x51);

// Declared ahead because the connection point and its container name each other in their methods,
// and IEnumConnectionPoints uses the point before its definition.
struct IConnectionPoint;
struct IConnectionPointContainer;

// One live connection as IEnumConnections::Next reports it: the pointer carries a reference that
// the receiver must release, and the cookie is the one that Unadvise takes.
struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IProvideClassInfo : IUnknown {
  // Ties the identifier to the type, so that ComPtr::as and ComPtr::query can ask for U::iid;
  // being static, it adds nothing to the object's layout.
  static constexpr const IID& iid = IID_IProvideClassInfo;
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

 protected:
  // Protected, so nobody can delete through the interface instead of calling Release, and not
  // virtual, because a virtual destructor would take method table slots and break the platform's
  // method order.
  ~IProvideClassInfo() = default;
};

struct IEnumConnections : IUnknown {
  static constexpr const IID& iid = IID_IEnumConnections;
  // Fewer items than asked for is S_FALSE, not a failure: asking for 4 with 3 left stores 3, sets
  // fetched to 3 and returns S_FALSE. Since check() lets S_FALSE through, a loop must look at the
  // status or the count to know when to stop.
  virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** copy) = 0;

 protected:
  ~IEnumConnections() = default;
};

struct IEnumConnectionPoints : IUnknown {
  static constexpr const IID& iid = IID_IEnumConnectionPoints;
  // Each pointer stored comes with its own reference, which the caller releases.
  virtual HRESULT Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};

struct IConnectionPoint : IUnknown {
  static constexpr const IID& iid = IID_IConnectionPoint;
  // The parameter cannot be called plain iid without hiding the static member of that name.
  virtual HRESULT GetConnectionInterface(IID* iid_out) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // The point keeps a reference to the sink until Unadvise is given the cookie, so a sink that
  // also holds the source forms a cycle that only Unadvise breaks.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr const IID& iid = IID_IConnectionPointContainer;
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

struct IPropertyNotifySink : IUnknown {
  static constexpr const IID& iid = IID_IPropertyNotifySink;
  virtual HRESULT OnChanged(DISPID id) = 0;
  // S_FALSE refuses the change and S_OK allows it, so a caller has to compare with S_OK; SUCCEEDED
  // would take a refusal for consent.
  virtual HRESULT OnRequestEdit(DISPID id) = 0;

 protected:
  ~IPropertyNotifySink() = default;
};

struct IErrorLog : IUnknown {
  static constexpr const IID& iid = IID_IErrorLog;
  virtual HRESULT AddError(LPCOLESTR property, EXCEPINFO* info) = 0;

 protected:
  ~IErrorLog() = default;
};

struct IPropertyBag : IUnknown {
  static constexpr const IID& iid = IID_IPropertyBag;
  // Fails with E_INVALIDARG when the bag holds nothing under `name`.
  virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
  virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;

 protected:
  ~IPropertyBag() = default;
};

struct IPersist : IUnknown {
  static constexpr const IID& iid = IID_IPersist;
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

// Deriving from IPersist puts GetClassID right after the three IUnknown methods and InitNew after
// that, so the base cannot be swapped for IUnknown without moving every later slot.
struct IPersistPropertyBag : IPersist {
  // Hides IPersist's identifier; without it, a query made through this type would ask for IPersist
  // and treat the answer as this longer interface.
  static constexpr const IID& iid = IID_IPersistPropertyBag;
  // Called in place of Load when there is no saved state to read, not in addition to it.
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, IErrorLog* log) = 0;
  virtual HRESULT Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) = 0;

 protected:
  ~IPersistPropertyBag() = default;
};
