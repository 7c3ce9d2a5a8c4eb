#include "session/container_session.h"

#include <algorithm>
#include <cctype>

#include "files/bag_blocks.h"
#include "files/bag_values.h"
#include "ostrel/com/api.h"
#include "ostrel/com/error.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/forms/memory_property_bag.h"
#include "steps/failure.h"

namespace ostrel::hostkit {

// Passes each notice on while the session lives; a notice that comes after finds no session.
class ContainerSession::NoticeSink final : public com::SingleInterfaceObject<IPropertyNotifySink> {
 public:
  using Changed = std::function<void(DISPID, const std::optional<std::u16string>&)>;
  NoticeSink(std::u16string host, const MemberCatalog& catalog, Changed changed)
      : host_(std::move(host)), catalog_(catalog), changed_(std::move(changed)) {}
  void detach() { changed_ = nullptr; }

  HRESULT OnChanged(DISPID id) override {
    return com::boundary(host_, IID_IPropertyNotifySink, [&] {
      if (!changed_) return;
      const std::u16string* name = catalog_.property_name(id);
      if (in_notice_) {
        // A notice while the host hears of another: that one's name stays as it is.
        changed_(id, name ? std::optional<std::u16string>(*name) : std::nullopt);
        return;
      }
      // The name is made in storage of the sink's own, reused from notice to notice.
      if (name && name_)
        name_->assign(*name);
      else if (name)
        name_.emplace(*name);
      else
        name_.reset();
      in_notice_ = true;
      struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
      } leave{in_notice_};
      changed_(id, name_);
    });
  }
  // The host edits nothing of its own accord, so it never objects to an edit.
  HRESULT OnRequestEdit(DISPID) override { return S_OK; }

 private:
  ~NoticeSink() override = default;
  std::u16string host_;
  const MemberCatalog& catalog_;
  Changed changed_;
  std::optional<std::u16string> name_;
  bool in_notice_ = false;
};

ContainerSession::ContainerSession(const CLSID& clsid, ContainerPolicy policy, IOstrelSite* site,
                                   Reporter& reporter)
    : policy_(std::move(policy)) {
  const std::string& what = policy_.class_name;
  SetErrorInfo(0, nullptr);
  HRESULT status =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control_.put_void());
  if (FAILED(status)) fail(verb("cannot create ") + what, status);
  if (FAILED(status = control_.query(&persistence_)))
    fail(what + " offers no property-bag persistence", status);
  if (FAILED(status = control_.query(&control_side_)))
    fail(what + " offers no control interface for its site", status);

  catalog_ = MemberCatalog::of(control_.get());
  runner_ = std::make_unique<StepRunner>(control_.get(), catalog_, reporter);

  // The control wants its site before anything else (it is marked to be given it first).
  site_ = com::ComPtr<IOstrelSite>(site);
  if (FAILED(status = control_side_->SetSite(site_.get())))
    fail(verb("cannot give ") + what + " its site", status);
  try {
    connect_change_notices();
  } catch (...) {
    control_side_->SetSite(nullptr);
    throw;
  }
}

ContainerSession::~ContainerSession() {
  if (notices_) notices_->Unadvise(notices_cookie_);
  if (sink_) sink_->detach();
  if (control_side_) control_side_->SetSite(nullptr);
  runner_.reset();
  notices_ = nullptr;
  control_side_ = nullptr;
  persistence_ = nullptr;
  control_ = nullptr;
}

void ContainerSession::fail(const std::string& what, HRESULT status) const {
  throw ContainerError(what + ": " + failure_text(failure_from_status(status)));
}

std::string ContainerSession::verb(const char* lower) const {
  std::string text = lower;
  if (policy_.capitalised && !text.empty())
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

void ContainerSession::after_call() const {
  if (policy_.after_call) policy_.after_call();
}

void ContainerSession::connect_change_notices() {
  const std::string& what = policy_.class_name;
  auto points = control_.as<IConnectionPointContainer>();
  if (!points) {
    if (!policy_.notices_required) return;
    throw ContainerError(what + " offers no connection points");
  }
  HRESULT status = points->FindConnectionPoint(IID_IPropertyNotifySink, notices_.put());
  if (FAILED(status)) {
    notices_ = nullptr;
    if (!policy_.notices_required) return;
    fail(what + " gives no change notices", status);
  }
  sink_ =
      com::ComPtr<NoticeSink>::adopt(new NoticeSink(policy_.host_name, catalog_, policy_.changed));
  status = notices_->Advise(sink_.get(), &notices_cookie_);
  if (FAILED(status)) {
    notices_ = nullptr;
    if (!policy_.notices_required) return;
    fail("cannot connect to the change notices of " + what, status);
  }
}

void ContainerSession::init_new() {
  SetErrorInfo(0, nullptr);
  const HRESULT status = persistence_->InitNew();
  after_call();
  if (FAILED(status)) fail(verb("cannot initialise ") + policy_.instance_name, status);
}

std::vector<std::u16string> ContainerSession::load(const BagFile& file) {
  auto bag = forms::MemoryPropertyBag::create();
  for (const BagEntry& entry : file.entries) bag->set(entry.key, variant_of(entry.value));
  SetErrorInfo(0, nullptr);
  const HRESULT status = persistence_->Load(bag.get(), nullptr);
  after_call();
  if (FAILED(status)) fail(verb("cannot load ") + policy_.instance_name + " from its bag", status);
  std::vector<std::u16string> unread;
  for (const BagEntry& entry : file.entries) {
    const bool read =
        std::any_of(bag->reads().begin(), bag->reads().end(),
                    [&](const std::u16string& r) { return same_bag_name(r, entry.key); });
    if (!read) unread.push_back(entry.key);
  }
  return unread;
}

BagFile ContainerSession::save(const std::u16string& name) {
  auto bag = forms::MemoryPropertyBag::create();
  SetErrorInfo(0, nullptr);
  const HRESULT status = persistence_->Save(bag.get(), TRUE, TRUE);
  after_call();
  if (FAILED(status)) fail(verb("cannot save ") + policy_.instance_name, status);
  BagFile file;
  file.name = name;
  for (const std::u16string& key : bag->keys()) {
    const com::Variant& value = bag->value(key);
    auto bag_value = bag_value_of(value);
    if (!bag_value) throw ContainerError(policy_.unsavable(key, value));
    file.entries.push_back({key, std::move(*bag_value)});
  }
  return file;
}

bool ContainerSession::run(const Step& step) {
  const bool succeeded = runner_->run(step);
  after_call();
  return succeeded;
}

void ContainerSession::report_to(Reporter& reporter) {
  runner_ = std::make_unique<StepRunner>(control_.get(), catalog_, reporter);
}

}  // namespace ostrel::hostkit
