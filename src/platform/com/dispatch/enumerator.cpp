/*
 * Makes variant enumerators over a list they are handed: one entry point moves C++ values in, the
 * other copies a C array and turns failures into status codes.
 */
#include "ostrel/com/enumerator.h"

#include <new>

namespace ostrel::com {

IEnumVARIANT* make_variant_enumerator(std::vector<Variant> items) {
  std::vector<VARIANT> owned(items.size());
  for (size_t i = 0; i < items.size(); ++i) items[i].move_to(&owned[i]);
  return new VariantEnumerator(std::move(owned));
}

}  // namespace ostrel::com

extern "C" HRESULT OstrelCreateVariantEnumerator(const VARIANT* items, ULONG count,
                                                 IEnumVARIANT** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (count && !items) return E_POINTER;
  try {
    std::vector<VARIANT> copies;
    // Reserved up front, so push_back below cannot throw and lose the copy just made in c.
    copies.reserve(count);
    for (ULONG i = 0; i < count; ++i) {
      VARIANT c;
      if (FAILED(ostrel::com::EnumeratedItem<VARIANT>::copy(items[i], c))) {
        // The copies are plain VARIANTs without a destructor, so they are cleared by hand.
        for (VARIANT& made : copies) VariantClear(&made);
        return E_OUTOFMEMORY;
      }
      copies.push_back(c);
    }
    *out = new ostrel::com::VariantEnumerator(std::move(copies));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
