// One instance of the control in the host, held as a container holds it: created by its
// ProgID through the registry, given its site, connected for change notices, initialised new
// or from a bag, driven step by step, saved, and released.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "files/bag_file.h"
#include "ostrel/com/ocidl.h"
#include "ostrel/com/ptr.h"
#include "ostrel/forms/container.h"
#include "output/reporter.h"
#include "session/change_sink.h"
#include "session/message_box.h"
#include "session/site.h"
#include "steps/member_catalog.h"
#include "steps/step_runner.h"

namespace ostrel::host {

// A failure outside any step (creation, load, save), with the whole message to print.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char16_t kControlProgID[] = u"Ostrel.Quorvane";

class ControlSession {
 public:
  // Throws SessionError. The apartment must already be entered.
  ControlSession(Reporter& reporter, MessageBoxPresenter& presenter);
  ~ControlSession();
  ControlSession(const ControlSession&) = delete;
  ControlSession& operator=(const ControlSession&) = delete;

  // Exactly one of these, before the first step. Throw SessionError.
  void init_new();
  void load(const BagFile& bag);

  bool run(const Step& step);
  // Runs the event loop until no timer is armed, at most `limit`; false when time ran out.
  bool finish_deferred_work(std::chrono::milliseconds limit);
  // The control's bag, ready to be written; throws SessionError.
  BagFile save();
  // What the control's type information says of its members.
  const MemberCatalog& catalog() const { return catalog_; }

 private:
  void connect_change_notices();

  Reporter& reporter_;
  com::ComPtr<IDispatch> control_;
  com::ComPtr<IPersistPropertyBag> persistence_;
  com::ComPtr<IOstrelControl> control_side_;
  com::ComPtr<IConnectionPoint> notices_;
  DWORD notices_cookie_ = 0;
  com::ComPtr<HostSite> site_;
  MemberCatalog catalog_;
  std::unique_ptr<StepRunner> runner_;
  std::u16string name_ = u"Quorvane1";
};

}  // namespace ostrel::host
