// A snapshot enumerator over counted items: the connection points of a control, or the
// connections of one point. It owns a reference to each item it holds.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "ostrel/com/ocidl.h"
#include "ostrel/com/single_interface.h"

namespace ostrel::forms::detail {

template <class Interface, class Item, class Copy>
class Enumerator final : public com::SingleInterfaceObject<Interface> {
 public:
  Enumerator(std::vector<Item> items, Copy copy) : items_(std::move(items)), copy_(copy) {}

  HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < items_.size()) copy_(items_[position_++], out[n++]);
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
    std::vector<Item> items;
    for (const Item& item : items_) {
      Item c;
      copy_(item, c);
      items.push_back(c);
    }
    auto* e = new Enumerator(std::move(items), copy_);
    e->position_ = position_;
    *copy = e;
    return S_OK;
  }

 private:
  ~Enumerator() override {
    for (Item& item : items_) release(item);
  }
  static void release(IConnectionPoint* p) { p->Release(); }
  static void release(CONNECTDATA& d) { d.pUnk->Release(); }

  std::vector<Item> items_;
  size_t position_ = 0;
  Copy copy_;
};

inline void copy_point(IConnectionPoint* from, IConnectionPoint*& to) {
  to = from;
  to->AddRef();
}
inline void copy_connection(const CONNECTDATA& from, CONNECTDATA& to) {
  to = from;
  to.pUnk->AddRef();
}

using ConnectionPointEnumerator =
    Enumerator<IEnumConnectionPoints, IConnectionPoint*, decltype(&copy_point)>;
using ConnectionEnumerator = Enumerator<IEnumConnections, CONNECTDATA, decltype(&copy_connection)>;

}  // namespace ostrel::forms::detail
