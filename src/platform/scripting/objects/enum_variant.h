// IEnumVARIANT, the enumerator that a collection's _NewEnum hands out.
#pragma once

#include "ostrel/com/unknwn.h"

// {00020404-0000-0000-C000-000000000046}
OSTREL_IID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x46);

// Callers reach these members by their position in the function table, after IUnknown's three, so
// their order must not change.
struct IEnumVARIANT : IUnknown {
  static constexpr const IID& iid = IID_IEnumVARIANT;
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** copy) = 0;

 protected:
  // Not virtual, since a virtual destructor would add entries to the function table.
  ~IEnumVARIANT() = default;
};
