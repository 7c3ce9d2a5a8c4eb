// Runs one step against the control's automation interface, by name, late bound.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "libraries/member_catalog.h"
#include "ostrel/com/unknwn.h"
#include "steps/reporter.h"
#include "steps/step.h"

namespace ostrel::hostkit {

class StepRunner {
 public:
  StepRunner(IDispatch* control, const MemberCatalog& catalog, Reporter& reporter)
      : control_(control), catalog_(catalog), reporter_(reporter) {}
  // Reports the step's outcome; true when it succeeded.
  bool run(const Step& step);

 private:
  bool put(const Step& step);
  bool call(const Step& step);
  bool wait(const Step& step);
  // The member's dispatch identifier; reports the failure and returns false when the name is
  // not there.
  bool look_up(const Step& step, DISPID* id);

  IDispatch* control_;
  const MemberCatalog& catalog_;
  Reporter& reporter_;
  // The identifiers the control gave for names as the steps spelled them: an object's
  // identifiers stay the same for its lifetime, and a script names the same few members at
  // every step.
  std::vector<std::pair<std::u16string, DISPID>> known_ids_;
};

}  // namespace ostrel::hostkit
