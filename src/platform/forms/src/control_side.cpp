/*
 * Implements the side of a control that its container talks to: stored properties, connection
 * points, site and size. The container gets these interfaces through control_side_interface,
 * connects its sinks with Advise on a point, and hands over a site. The control then notifies the
 * sinks of the first point when a property changes, and goes through the site to change its size
 * or show a message. Points share the control's reference count, while an enumerator has its own
 * count and holds a counted reference for each item it lists.
 */
#include "ostrel/forms/control_side.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "ostrel/com/error.h"

namespace ostrel::forms {

namespace {

// A snapshot enumerator over counted items (connection points, or connections).
template <class Interface, class Item, class Copy>
class Enumerator final : public Interface {
 public:
  // Takes over one reference per item, which the caller must have counted already; the destructor
  // releases them.
  Enumerator(std::vector<Item> items, Copy copy) : items_(std::move(items)), copy_(copy) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == Interface::iid) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Hands out up to count items and moves on. With three items, Next(2) gives two and S_OK, a
  // second Next(2) gives one and S_FALSE. The caller may leave fetched null only when it asks for
  // at most one item, since it could not otherwise tell how many arrived.
  HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < items_.size()) copy_(items_[position_++], out[n++]);
    // Each item handed out carries its own reference from copy_, which the caller releases.
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // The step is cut to what is left, so position_ never passes the end: Skip(5) with two left
    // stops at the end and returns S_FALSE.
    const size_t left = items_.size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  // The clone starts at the same position but moves independently afterwards.
  HRESULT Clone(Interface** copy) override {
    if (!copy) return E_POINTER;
    std::vector<Item> items;
    for (const Item& item : items_) {
      Item c;
      // Both enumerators release their items when destroyed, so the clone needs references of its
      // own.
      copy_(item, c);
      items.push_back(c);
    }
    auto* e = new Enumerator(std::move(items), copy_);
    e->position_ = position_;
    *copy = e;
    return S_OK;
  }

 private:
  ~Enumerator() {
    for (Item& item : items_) release(item);
  }
  // One overload per item kind; for a connection the counted pointer is the one inside the struct.
  static void release(IConnectionPoint* p) { p->Release(); }
  static void release(CONNECTDATA& d) { d.pUnk->Release(); }

  // Starts at 1: that reference belongs to whoever receives the new enumerator.
  std::atomic<ULONG> refs_{1};
  std::vector<Item> items_;
  size_t position_ = 0;
  Copy copy_;
};

void copy_point(IConnectionPoint* from, IConnectionPoint*& to) {
  to = from;
  to->AddRef();
}
void copy_connection(const CONNECTDATA& from, CONNECTDATA& to) {
  to = from;
  to.pUnk->AddRef();
}

// One connection point of the control. It lives inside the control and counts its
// references on the control, so a point that a container holds keeps the control alive.
class ConnectionPoint final : public IConnectionPoint {
 public:
  // The owner is kept as a plain pointer. The control owns its points, so a counted reference back
  // would keep the control alive forever.
  ConnectionPoint(IConnectionPointContainer* owner, const IID& iid) : owner_(owner), iid_(iid) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
      *object = static_cast<IConnectionPoint*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }

  HRESULT GetConnectionInterface(IID* iid_out) override {
    if (!iid_out) return E_POINTER;
    *iid_out = iid_;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
    if (!container) return E_POINTER;
    *container = owner_;
    owner_->AddRef();
    return S_OK;
  }
  // Connects a sink and gives the caller the cookie that Unadvise needs. The cookie is 0 on every
  // failure once its pointer has been checked.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    // The sink must speak the interface of this point; it is held as that interface.
    IUnknown* typed = nullptr;
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&typed))) || !typed)
      return CONNECT_E_CANNOTCONNECT;
    // QueryInterface has already counted a reference on typed, so it is adopted here.
    sinks_.push_back({com::ComPtr<IUnknown>::adopt(typed), next_cookie_});
    *cookie = next_cookie_++;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    auto it = std::find_if(sinks_.begin(), sinks_.end(),
                           [cookie](const Sink& s) { return s.cookie == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    // Taken out of the list before the release, which may run code that re-enters.
    com::ComPtr<IUnknown> held = std::move(it->sink);
    sinks_.erase(it);
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections** connections) override {
    if (!connections) return E_POINTER;
    std::vector<CONNECTDATA> items;
    for (const Sink& s : sinks_) {
      // This reference belongs to the enumerator, so a sink disconnected during the enumeration
      // stays alive until the enumerator lets it go.
      s.sink->AddRef();
      items.push_back({s.sink.get(), s.cookie});
    }
    *connections = new Enumerator<IEnumConnections, CONNECTDATA, decltype(&copy_connection)>(
        std::move(items), &copy_connection);
    return S_OK;
  }

  const IID& iid() const { return iid_; }
  // The sinks connected now; a sink that disconnects during a notice still gets this one.
  std::vector<com::ComPtr<IUnknown>> snapshot() const {
    std::vector<com::ComPtr<IUnknown>> result;
    for (const Sink& s : sinks_) result.push_back(s.sink);
    return result;
  }
  void disconnect_all() { sinks_.clear(); }

 private:
  struct Sink {
    com::ComPtr<IUnknown> sink;
    DWORD cookie;
  };
  IConnectionPointContainer* owner_;
  IID iid_;
  std::vector<Sink> sinks_;
  // Counts up and does not go back when a sink leaves: after cookies 1 and 2, dropping 1 still
  // makes the next one 3, so an old cookie does not hit a newer sink. Starting at 1 keeps 0 for a
  // failed Advise.
  DWORD next_cookie_ = 1;
};

}  // namespace

struct ControlSide::State {
  CLSID clsid;
  std::u16string caption;
  com::ComPtr<IOstrelSite> site;
  float width_twips = 0;
  float height_twips = 0;
  // The first point is IPropertyNotifySink's; the source interfaces follow.
  std::vector<std::unique_ptr<ConnectionPoint>> points;
};

ControlSide::ControlSide(const CLSID& clsid, std::u16string caption, std::vector<IID> source_iids)
    : state_(new State{clsid, std::move(caption), {}, 0, 0, {}}) {
  auto* container = static_cast<IConnectionPointContainer*>(this);
  // Must stay first: PropertyChanged takes the front point and casts its sinks to
  // IPropertyNotifySink.
  state_->points.push_back(std::make_unique<ConnectionPoint>(container, IID_IPropertyNotifySink));
  for (const IID& iid : source_iids)
    state_->points.push_back(std::make_unique<ConnectionPoint>(container, iid));
}

ControlSide::~ControlSide() {
  // Sinks are released while the rest of the state still stands.
  for (auto& p : state_->points) p->disconnect_all();
  state_->site = nullptr;
  delete state_;
}

// Returns the pointer for an interface implemented here, or null for one that is not. No reference
// is added, so that is left to the caller. Each cast matters because the bases lie at different
// addresses within the object, and a void pointer can't be adjusted later.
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

// The bag view throws when the bag fails, so the reading runs inside com::boundary, whose result
// goes back to the container.
HRESULT ControlSide::Load(IPropertyBag* bag, IErrorLog* log) {
  (void)log;
  if (!bag) return E_POINTER;
  return com::boundary(state_->caption, IID_IPersistPropertyBag, [&] {
    PropertyBag view(bag);
    ReadProperties(view);
  });
}

// Both flags are ignored: WriteProperties runs the same way whatever the container passes.
HRESULT ControlSide::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) {
  (void)clear_dirty;
  (void)save_all;
  if (!bag) return E_POINTER;
  return com::boundary(state_->caption, IID_IPersistPropertyBag, [&] {
    PropertyBag view(bag);
    WriteProperties(view);
  });
}

HRESULT ControlSide::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (!points) return E_POINTER;
  std::vector<IConnectionPoint*> items;
  for (auto& p : state_->points) {
    // Counted on the control itself, so an open enumerator keeps the control alive along with its
    // points.
    p->AddRef();
    items.push_back(p.get());
  }
  *points = new Enumerator<IEnumConnectionPoints, IConnectionPoint*, decltype(&copy_point)>(
      std::move(items), &copy_point);
  return S_OK;
}

// Finds the point by exact interface identifier; point is null unless one is found, and a found
// point comes with a reference for the caller.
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

// With a null site, SetHeight and SetWidth only record the size and MsgBox does nothing.
HRESULT ControlSide::SetSite(IOstrelSite* site) {
  state_->site.reset(site);
  return S_OK;
}

HRESULT ControlSide::SetExtent(FLOAT width_twips, FLOAT height_twips) {
  return com::boundary(state_->caption, IID_IOstrelControl, [&] {
    state_->width_twips = width_twips;
    state_->height_twips = height_twips;
    // Runs after both sizes are stored, so a GetExtent call made from Resize already sees the new
    // ones.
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
    // The plain cast holds because Advise obtained this pointer from the sink's QueryInterface for
    // this very interface.
    auto* sink = static_cast<IPropertyNotifySink*>(held.get());
    SetErrorInfo(0, nullptr);  // so a sink that sets none is not blamed for an older error
    com::check(sink->OnChanged(id));
  }
}

// Passes the new height to the site first, when there is one, and records it afterwards. Resize is
// not called from here; that happens in SetExtent.
void ControlSide::SetHeight(float twips) {
  if (state_->site) {
    com::ComPtr<IOstrelSite> site = state_->site;  // the call may replace the site
    SetErrorInfo(0, nullptr);
    com::check(site->SetControlHeight(twips));
  }
  state_->height_twips = twips;
}

void ControlSide::SetWidth(float twips) {
  if (state_->site) {
    // A counted copy, as in SetHeight, keeps the site alive through the call.
    com::ComPtr<IOstrelSite> site = state_->site;
    SetErrorInfo(0, nullptr);
    com::check(site->SetControlWidth(twips));
  }
  state_->width_twips = twips;
}

void ControlSide::MsgBox(std::u16string_view prompt) {
  // Without a site there is nobody to show the message, so it is dropped silently.
  if (!state_->site) return;
  com::ComPtr<IOstrelSite> site = state_->site;
  // Both strings are owned here and live until ShowMessage has returned.
  const com::Bstr caption(state_->caption);
  const com::Bstr text(prompt);
  SetErrorInfo(0, nullptr);
  com::check(site->ShowMessage(caption.get(), text.get()));
}

}  // namespace ostrel::forms
