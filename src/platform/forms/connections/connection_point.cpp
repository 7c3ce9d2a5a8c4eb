#include "connections/connection_point.h"

#include <algorithm>

#include "ostrel/com/enumerator.h"

namespace ostrel::forms::detail {

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid_out) {
  if (!iid_out) return E_POINTER;
  *iid_out = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = owner_;
  owner_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  IUnknown* typed = nullptr;
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&typed))) || !typed)
    return CONNECT_E_CANNOTCONNECT;
  sinks_.push_back({com::ComPtr<IUnknown>::adopt(typed), next_cookie_});
  *cookie = next_cookie_++;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(),
                         [cookie](const Sink& s) { return s.cookie == cookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  // Taken out of the list before the release, which may run code that re-enters.
  com::ComPtr<IUnknown> held = std::move(it->sink);
  sinks_.erase(it);
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (!connections) return E_POINTER;
  std::vector<CONNECTDATA> items;
  for (const Sink& s : sinks_) {
    s.sink->AddRef();
    items.push_back({s.sink.get(), s.cookie});
  }
  *connections = new com::ConnectionEnumerator(std::move(items));
  return S_OK;
}

std::vector<com::ComPtr<IUnknown>> ConnectionPoint::snapshot() const {
  std::vector<com::ComPtr<IUnknown>> result;
  for (const Sink& s : sinks_) result.push_back(s.sink);
  return result;
}

}  // namespace ostrel::forms::detail
