#include "session/control_session.h"

#include <sys/stat.h>

#include "files/bag_values.h"
#include "ostrel/com/api.h"
#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "ostrel/forms/event_loop.h"
#include "ostrel/forms/memory_property_bag.h"
#include "output/text.h"
#include "steps/failure.h"

namespace ostrel::host {
namespace {

[[noreturn]] void fail(const std::string& what, HRESULT status) {
  throw SessionError(what + ": " + failure_text(failure_from_status(status)));
}

const std::string kControlName = "Ostrel.Quorvane";

// Where the lookup looked besides the user's file `registry`: the machine's drop-in folders.
std::string registries_text(const std::string& registry, bool name_user_file) {
  const std::vector<std::string> folders = ostrel::com::registry::system_folders();
  std::string text = name_user_file ? "looked in " + registry + " and " : "looked in ";
  if (folders.empty())
    return (name_user_file ? "looked in " + registry + "; " : std::string()) +
           "the machine's registry is off: OSTREL_SYSTEM_REGISTRY is empty";
  text += "the machine's registry ";
  for (size_t i = 0; i < folders.size(); ++i) text += (i ? ", " : "") + folders[i] + "/*.reg";
  return text;
}

BagValue to_bag_value(const std::u16string& key, const com::Variant& value) {
  auto bag_value = bag_value_of(value);
  if (!bag_value)
    throw SessionError("cannot save " + utf16_to_utf8_display(key) +
                       ": a bag file holds only texts and numbers, not variant type " +
                       std::to_string(value.raw().vt));
  return std::move(*bag_value);
}

}  // namespace

ControlSession::ControlSession(Reporter& reporter, MessageBoxPresenter& presenter)
    : reporter_(reporter) {
  CLSID clsid;
  SetErrorInfo(0, nullptr);
  HRESULT status = CLSIDFromProgID(kControlProgID, &clsid);
  if (FAILED(status)) {
    std::string message = "cannot find " + kControlName +
                          " in the registry: " + failure_text(failure_from_status(status));
    // The usual cause, a library never registered, deserves the way out.
    if (status == CO_E_CLASSSTRING || status == REGDB_E_CLASSNOTREG) {
      // The lookup has just read the registry, so its path is known.
      const std::string registry = ostrel::com::registry::path();
      struct stat info;
      const bool exists = ::stat(registry.c_str(), &info) == 0;
      message += exists ? "; register the control with: ostrel register PATH/Quorvane.ocx"
                        : "; " + registry +
                              " does not exist: register the libraries with: ostrel register "
                              "PATH/ostrel-scripting.so PATH/Quorvane.ocx";
      message += " (" + registries_text(registry, exists) + ")";
    }
    throw SessionError(message);
  }
  SetErrorInfo(0, nullptr);
  status =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control_.put_void());
  if (FAILED(status)) fail("cannot create " + kControlName, status);
  if (FAILED(status = control_.query(&persistence_)))
    fail(kControlName + " offers no property-bag persistence", status);
  if (FAILED(status = control_.query(&control_side_)))
    fail(kControlName + " offers no control interface for its site", status);

  catalog_ = MemberCatalog::of(control_.get());
  runner_ = std::make_unique<StepRunner>(control_.get(), catalog_, reporter_);

  // The control wants its site before anything else (it is marked to be given it first).
  site_ = HostSite::create(presenter);
  if (FAILED(status = control_side_->SetSite(site_.get())))
    fail("cannot give " + kControlName + " its site", status);
  try {
    connect_change_notices();
  } catch (...) {
    control_side_->SetSite(nullptr);
    throw;
  }
}

ControlSession::~ControlSession() {
  if (notices_) notices_->Unadvise(notices_cookie_);
  if (control_side_) control_side_->SetSite(nullptr);
  runner_.reset();
  notices_ = nullptr;
  control_side_ = nullptr;
  persistence_ = nullptr;
  control_ = nullptr;
}

void ControlSession::connect_change_notices() {
  auto points = control_.as<IConnectionPointContainer>();
  if (!points) throw SessionError(kControlName + " offers no connection points");
  HRESULT status = points->FindConnectionPoint(IID_IPropertyNotifySink, notices_.put());
  if (FAILED(status)) fail(kControlName + " gives no change notices", status);
  const MemberCatalog* catalog = &catalog_;
  auto sink = ChangeNoticeSink::create(reporter_,
                                       [catalog](DISPID id) { return catalog->property_name(id); });
  status = notices_->Advise(sink.get(), &notices_cookie_);
  if (FAILED(status)) {
    notices_ = nullptr;
    fail("cannot connect to the change notices of " + kControlName, status);
  }
}

void ControlSession::init_new() {
  SetErrorInfo(0, nullptr);
  const HRESULT status = persistence_->InitNew();
  if (FAILED(status)) fail("cannot initialise " + kControlName, status);
}

void ControlSession::load(const BagFile& file) {
  auto bag = forms::MemoryPropertyBag::create();
  for (const BagEntry& entry : file.entries) bag->set(entry.key, variant_of(entry.value));
  name_ = file.name;
  SetErrorInfo(0, nullptr);
  const HRESULT status = persistence_->Load(bag.get(), nullptr);
  if (FAILED(status)) fail("cannot load " + kControlName + " from its bag", status);
}

bool ControlSession::run(const Step& step) {
  const bool succeeded = runner_->run(step);
  // Whatever the step posted runs before the next one, as on a form's message loop.
  forms::EventLoop::current().do_events();
  return succeeded;
}

bool ControlSession::finish_deferred_work(std::chrono::milliseconds limit) {
  return forms::EventLoop::current().run_until_idle(limit);
}

BagFile ControlSession::save() {
  auto bag = forms::MemoryPropertyBag::create();
  SetErrorInfo(0, nullptr);
  const HRESULT status = persistence_->Save(bag.get(), TRUE, TRUE);
  if (FAILED(status)) fail("cannot save " + kControlName, status);
  BagFile file;
  file.name = name_;
  for (const std::u16string& key : bag->keys())
    file.entries.push_back({key, to_bag_value(key, bag->value(key))});
  return file;
}

}  // namespace ostrel::host
