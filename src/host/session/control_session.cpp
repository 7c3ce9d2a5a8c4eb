#include "session/control_session.h"

#include <sys/stat.h>

#include "ostrel/com/api.h"
#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "ostrel/forms/event_loop.h"
#include "output/text.h"
#include "steps/failure.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;
namespace {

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

// Finds the control's class by its ProgID; the usual cause of a failure, a library never
// registered, comes with the way out.
CLSID control_class() {
  CLSID clsid;
  SetErrorInfo(0, nullptr);
  const HRESULT status = CLSIDFromProgID(kControlProgID, &clsid);
  if (SUCCEEDED(status)) return clsid;
  std::string message = "cannot find " + kControlName +
                        " in the registry: " + failure_text(failure_from_status(status));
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

ContainerPolicy console_policy(Reporter& reporter) {
  ContainerPolicy policy;
  policy.host_name = u"ostrel";
  policy.class_name = kControlName;
  policy.instance_name = kControlName;
  policy.unsavable = [](const std::u16string& key, const com::Variant& value) {
    return "cannot save " + utf16_to_utf8_display(key) +
           ": a bag file holds only texts and numbers, not variant type " +
           std::to_string(value.raw().vt);
  };
  policy.changed = [&reporter](DISPID id, const std::optional<std::u16string>& name) {
    reporter.changed(name, id);
  };
  return policy;
}

}  // namespace

ControlSession::ControlSession(Reporter& reporter, MessageBoxPresenter& presenter)
    : site_(HostSite::create(presenter)),
      session_(control_class(), console_policy(reporter), site_.get(), reporter) {}

void ControlSession::init_new() {
  session_.init_new();
}

void ControlSession::load(const BagFile& file) {
  name_ = file.name;
  session_.load(file);
}

bool ControlSession::run(const Step& step) {
  const bool succeeded = session_.run(step);
  // Whatever the step posted runs before the next one, as on a form's message loop.
  forms::EventLoop::current().do_events();
  return succeeded;
}

bool ControlSession::finish_deferred_work(std::chrono::milliseconds limit) {
  return forms::EventLoop::current().run_until_idle(limit);
}

BagFile ControlSession::save() {
  return session_.save(name_);
}

}  // namespace ostrel::host
