// One connection point of a control. It lives inside the control and counts its references
// on the control, so a point that a container holds keeps the control alive.
#pragma once

#include <vector>

#include "ostrel/com/ocidl.h"
#include "ostrel/com/ptr.h"

namespace ostrel::forms::detail {

class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IConnectionPointContainer* owner, const IID& iid) : owner_(owner), iid_(iid) {}

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }

  HRESULT GetConnectionInterface(IID* iid_out) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // The sink must speak the interface of this point; it is held as that interface.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** connections) override;

  const IID& iid() const { return iid_; }
  // The sinks connected now; a sink that disconnects during a notice still gets this one.
  std::vector<com::ComPtr<IUnknown>> snapshot() const;
  void disconnect_all() { sinks_.clear(); }

 private:
  struct Sink {
    com::ComPtr<IUnknown> sink;
    DWORD cookie;
  };
  IConnectionPointContainer* owner_;
  IID iid_;
  std::vector<Sink> sinks_;
  DWORD next_cookie_ = 1;
};

}  // namespace ostrel::forms::detail
