// One instance of a control held as a container holds it: created from its class, its
// persistence and site interfaces found, its member catalog read, given its site, connected
// for change notices, initialised new or from a bag, driven step by step, saved, and released.
// The two hosts differ only in what `ContainerPolicy` says: how they name the control in their
// messages, whether a control without change notices is refused, how their loop runs after a
// call into the control, and where notices go. The reporter given decides where results go.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/bag_file.h"
#include "libraries/member_catalog.h"
#include "ostrel/com/ocidl.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/variant.h"
#include "ostrel/forms/container.h"
#include "steps/reporter.h"
#include "steps/step_runner.h"

namespace ostrel::hostkit {

// A failure outside any step (creation, site, load, save), with the whole message to show.
class ContainerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ContainerPolicy {
  // The host's name at the boundary of its notice sink (as error sources name it).
  std::u16string host_name;
  // How the class is named while it is created and given its site.
  std::string class_name;
  // How the instance is named while it is initialised, loaded and saved.
  std::string instance_name;
  // Messages start with a capital ("Cannot create …"), as in a dialog, or not, as on a console.
  bool capitalised = false;
  // A control without change notices is refused, or works without them.
  bool notices_required = true;
  // The message for a saved value that a bag file cannot hold.
  std::function<std::string(const std::u16string& key, const com::Variant& value)> unsavable;
  // Runs after each call into the control (initialise, load, save, a step, a new extent).
  std::function<void()> after_call;
  // A change notice of the control, with the property's name from the catalog.
  std::function<void(DISPID id, const std::optional<std::u16string>& name)> changed;
};

class ContainerSession {
 public:
  // Creates the control and gives it `site`; throws ContainerError. The apartment must already
  // be entered; `site` is held until the session ends.
  ContainerSession(const CLSID& clsid, ContainerPolicy policy, IOstrelSite* site,
                   Reporter& reporter);
  ~ContainerSession();
  ContainerSession(const ContainerSession&) = delete;
  ContainerSession& operator=(const ContainerSession&) = delete;

  // Exactly one of these, before the first step. Throw ContainerError.
  void init_new();
  // Returns the keys of the bag that the control never read (a misspelt or foreign key).
  std::vector<std::u16string> load(const BagFile& file);
  // The control's bag under `name`, ready to be written; throws ContainerError.
  BagFile save(const std::u16string& name);

  bool run(const Step& step);
  // Steps report to `reporter` from now on.
  void report_to(Reporter& reporter);
  void rename(std::string instance_name) { policy_.instance_name = std::move(instance_name); }

  IDispatch* control() const { return control_.get(); }
  IOstrelControl* control_side() const { return control_side_.get(); }
  // What the control's type information says of its members.
  const MemberCatalog& catalog() const { return catalog_; }

 private:
  class NoticeSink;
  [[noreturn]] void fail(const std::string& what, HRESULT status) const;
  std::string verb(const char* lower) const;
  void connect_change_notices();
  void after_call() const;

  ContainerPolicy policy_;
  com::ComPtr<IDispatch> control_;
  com::ComPtr<IPersistPropertyBag> persistence_;
  com::ComPtr<IOstrelControl> control_side_;
  com::ComPtr<IOstrelSite> site_;
  com::ComPtr<IConnectionPoint> notices_;
  com::ComPtr<NoticeSink> sink_;
  DWORD notices_cookie_ = 0;
  MemberCatalog catalog_;
  std::unique_ptr<StepRunner> runner_;
};

}  // namespace ostrel::hostkit
