// One enumerator for every IEnum* interface the runtime and its objects hand out: a snapshot of
// items taken when it is made (connection points, connections, or the VARIANTs of a collection),
// read with Next, Skip, Reset and Clone. It owns a reference to, or a copy of, each item it
// holds, so the list it was given stays as it was however the object that made it changes.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "ostrel/com/ocidl.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/com/variant.h"

OSTREL_IID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x46);

struct IEnumVARIANT : IUnknown {
  static constexpr const IID& iid = IID_IEnumVARIANT;
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** copy) = 0;

 protected:
  ~IEnumVARIANT() = default;
};

extern "C" {
// An enumerator over copies of `items` (count of them; items may be null when count is 0),
// positioned at the first. E_POINTER without `out`, E_OUTOFMEMORY when a copy fails.
OSTREL_COM_API HRESULT OstrelCreateVariantEnumerator(const VARIANT* items, ULONG count,
                                                     IEnumVARIANT** out);
}

namespace ostrel::com {

// How an enumerator copies out and lets go of an item of its kind.
template <class Item>
struct EnumeratedItem;

template <>
struct EnumeratedItem<IConnectionPoint*> {
  static HRESULT copy(IConnectionPoint* from, IConnectionPoint*& to) {
    to = from;
    to->AddRef();
    return S_OK;
  }
  static void release(IConnectionPoint*& p) { p->Release(); }
};

template <>
struct EnumeratedItem<CONNECTDATA> {
  static HRESULT copy(const CONNECTDATA& from, CONNECTDATA& to) {
    to = from;
    to.pUnk->AddRef();
    return S_OK;
  }
  static void release(CONNECTDATA& d) { d.pUnk->Release(); }
};

template <>
struct EnumeratedItem<VARIANT> {
  static HRESULT copy(const VARIANT& from, VARIANT& to) {
    VariantInit(&to);
    return VariantCopy(&to, &from);
  }
  static void release(VARIANT& v) { VariantClear(&v); }
};

// Next hands out at most the items left: S_OK when it filled `count`, else S_FALSE (`fetched`
// may be null only when count is 1). Skip past the end stops at the end with S_FALSE. Clone
// copies the items and keeps the position.
template <class Interface, class Item>
class Enumerator final : public SingleInterfaceObject<Interface> {
  using Items = EnumeratedItem<Item>;

 public:
  // Takes the items and the references they hold.
  explicit Enumerator(std::vector<Item> items) : items_(std::move(items)) {}

  HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < items_.size()) {
      HRESULT hr = Items::copy(items_[position_], out[n]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < n; ++i) Items::release(out[i]);
        position_ -= n;
        if (fetched) *fetched = 0;
        return hr;
      }
      ++position_;
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = items_.size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(Interface** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    std::vector<Item> items;
    items.reserve(items_.size());
    for (const Item& item : items_) {
      Item c;
      if (FAILED(Items::copy(item, c))) {
        for (Item& made : items) Items::release(made);
        return E_OUTOFMEMORY;
      }
      items.push_back(c);
    }
    auto* e = new Enumerator(std::move(items));
    e->position_ = position_;
    *copy = e;
    return S_OK;
  }

 private:
  ~Enumerator() override {
    for (Item& item : items_) Items::release(item);
  }

  std::vector<Item> items_;
  size_t position_ = 0;
};

using ConnectionPointEnumerator = Enumerator<IEnumConnectionPoints, IConnectionPoint*>;
using ConnectionEnumerator = Enumerator<IEnumConnections, CONNECTDATA>;
using VariantEnumerator = Enumerator<IEnumVARIANT, VARIANT>;

// An enumerator over the values of `items`, which it takes; the caller owns the reference.
OSTREL_COM_API IEnumVARIANT* make_variant_enumerator(std::vector<Variant> items);

}  // namespace ostrel::com
