// The shell host's control: the container session (hostkit/session) of the class that the
// registry names for the control's ProgID, with its messages worded for the console, change
// notices required and reported as lines, and the form's loop run after each step.
#pragma once

#include <chrono>
#include <string>

#include "files/bag_file.h"
#include "session/container_session.h"
#include "session/message_box.h"
#include "session/site.h"
#include "steps/reporter.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// A failure outside any step (creation, load, save), with the whole message to print.
using SessionError = ContainerError;

inline constexpr char16_t kControlProgID[] = u"Ostrel.Quorvane";

class ControlSession {
 public:
  // Throws SessionError. The apartment must already be entered.
  ControlSession(Reporter& reporter, MessageBoxPresenter& presenter);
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
  const MemberCatalog& catalog() const { return session_.catalog(); }

 private:
  com::ComPtr<HostSite> site_;
  ContainerSession session_;
  std::u16string name_ = u"Quorvane1";
};

}  // namespace ostrel::host
