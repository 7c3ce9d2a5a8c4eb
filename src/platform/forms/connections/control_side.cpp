#include "ostrel/forms/control_side.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

#include "connections/connection_point.h"
#include "ostrel/com/enumerator.h"
#include "ostrel/com/error.h"
#include "ostrel/com/stretch.h"

namespace ostrel::forms {

namespace {
// Load, Save and SetExtent raise events that call the container (the bag's Read and Write, the
// site's extent), and the container's code may release its last reference to the control right
// there; each of these requests holds a reference of its own until its event has returned and
// its status is made.
com::ComPtr<IUnknown> kept_alive(ControlSide* control) {
  return com::ComPtr<IUnknown>(static_cast<IPersistPropertyBag*>(control));
}

// Before each call to the host: the host's code may change anything on this thread, so what
// the thread's stretch read no longer answers (ostrel/com/stretch.h). The error info is
// cleared so that a host that sets none is not blamed for an older error.
void before_host_turn() {
  OstrelEndStretch();
  SetErrorInfo(0, nullptr);
}
}  // namespace

struct ControlSide::State {
  CLSID clsid;
  std::u16string caption;
  com::ComPtr<IOstrelSite> site;
  float width_twips = 0;
  float height_twips = 0;
  // The first point is IPropertyNotifySink's; the source interfaces follow.
  std::vector<std::unique_ptr<detail::ConnectionPoint>> points;
};

ControlSide::ControlSide(const CLSID& clsid, std::u16string caption, std::vector<IID> source_iids)
    : state_(new State{clsid, std::move(caption), {}, 0, 0, {}}) {
  auto* container = static_cast<IConnectionPointContainer*>(this);
  state_->points.push_back(
      std::make_unique<detail::ConnectionPoint>(container, IID_IPropertyNotifySink));
  for (const IID& iid : source_iids)
    state_->points.push_back(std::make_unique<detail::ConnectionPoint>(container, iid));
}

ControlSide::~ControlSide() {
  // Sinks are released while the rest of the state still stands.
  for (auto& p : state_->points) p->disconnect_all();
  state_->site = nullptr;
  delete state_;
}

void* ControlSide::control_side_interface(REFIID riid) {
  if (riid == IID_IPersist || riid == IID_IPersistPropertyBag)
    return static_cast<IPersistPropertyBag*>(this);
  if (riid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
  if (riid == IID_IOstrelControl) return static_cast<IOstrelControl*>(this);
  return nullptr;
}

HRESULT ControlSide::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = state_->clsid;
  return S_OK;
}

HRESULT ControlSide::InitNew() {
  return S_OK;  // a new instance keeps its initial state until it is told otherwise
}

HRESULT ControlSide::Load(IPropertyBag* bag, IErrorLog* log) {
  (void)log;
  if (!bag) return E_POINTER;
  const com::ComPtr<IUnknown> alive = kept_alive(this);
  return com::boundary(state_->caption, IID_IPersistPropertyBag, [&] {
    PropertyBag view(bag);
    ReadProperties(view);
  });
}

HRESULT ControlSide::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) {
  (void)clear_dirty;
  (void)save_all;
  if (!bag) return E_POINTER;
  const com::ComPtr<IUnknown> alive = kept_alive(this);
  return com::boundary(state_->caption, IID_IPersistPropertyBag, [&] {
    PropertyBag view(bag);
    WriteProperties(view);
  });
}

HRESULT ControlSide::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (!points) return E_POINTER;
  std::vector<IConnectionPoint*> items;
  for (auto& p : state_->points) {
    p->AddRef();
    items.push_back(p.get());
  }
  *points = new com::ConnectionPointEnumerator(std::move(items));
  return S_OK;
}

HRESULT ControlSide::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  for (auto& p : state_->points) {
    if (p->iid() == riid) {
      p->AddRef();
      *point = p.get();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ControlSide::SetSite(IOstrelSite* site) {
  state_->site.reset(site);
  return S_OK;
}

HRESULT ControlSide::SetExtent(FLOAT width_twips, FLOAT height_twips) {
  const com::ComPtr<IUnknown> alive = kept_alive(this);
  return com::boundary(state_->caption, IID_IOstrelControl, [&] {
    const auto usable = [](FLOAT t) { return std::isfinite(t) && t >= 0; };
    if (!usable(width_twips) || !usable(height_twips))
      throw com::ComError(E_INVALIDARG, u"An extent is a finite, non-negative number of twips");
    state_->width_twips = width_twips;
    state_->height_twips = height_twips;
    Resize();
  });
}

HRESULT ControlSide::GetExtent(FLOAT* width_twips, FLOAT* height_twips) {
  if (!width_twips || !height_twips) return E_POINTER;
  *width_twips = state_->width_twips;
  *height_twips = state_->height_twips;
  return S_OK;
}

void ControlSide::PropertyChanged(std::u16string_view property_name) {
  const DISPID id = property_dispid(property_name);
  for (const auto& held : state_->points.front()->snapshot()) {
    auto* sink = static_cast<IPropertyNotifySink*>(held.get());
    before_host_turn();
    com::check(sink->OnChanged(id));
  }
}

void ControlSide::SetHeight(float twips) {
  if (state_->site) {
    com::ComPtr<IOstrelSite> site = state_->site;  // the call may replace the site
    before_host_turn();
    com::check(site->SetControlHeight(twips));
  }
  state_->height_twips = twips;
}

void ControlSide::SetWidth(float twips) {
  if (state_->site) {
    com::ComPtr<IOstrelSite> site = state_->site;
    before_host_turn();
    com::check(site->SetControlWidth(twips));
  }
  state_->width_twips = twips;
}

void ControlSide::MsgBox(std::u16string_view prompt) {
  if (!state_->site) return;
  com::ComPtr<IOstrelSite> site = state_->site;
  const com::Bstr caption(state_->caption);
  const com::Bstr text(prompt);
  before_host_turn();
  com::check(site->ShowMessage(caption.get(), text.get()));
}

}  // namespace ostrel::forms
