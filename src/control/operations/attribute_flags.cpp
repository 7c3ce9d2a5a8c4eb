// The attribute steps on CurrentFile. Each read and write goes through the handle afresh, so
// every step works on the value the service reports at that moment; other bits pass through.
#include "control/operations/attribute_flags.h"

#include "control/core/quorvane.h"
#include "control/core/service_calls.h"

namespace ostrel::control {

void Quorvane::SetFlag(LONG flag) {
  const LONG attributes = calls::Attributes(calls::object(CurrentFile));
  if ((attributes & flag) != 0) return;
  calls::SetAttributes(calls::object(CurrentFile), attributes | flag);
}

// The write uses a second read. The flag is masked off rather than subtracted: should
// something else clear it between the two reads, subtracting would flip unrelated bits.
void Quorvane::ClearFlag(LONG flag) {
  if ((calls::Attributes(calls::object(CurrentFile)) & flag) == 0) return;
  calls::SetAttributes(calls::object(CurrentFile),
                       calls::Attributes(calls::object(CurrentFile)) & ~flag);
}

// The member's rows of the table, in order; the first failing step ends the run.
void Quorvane::RunFlagSteps(control::AttributeMember member) {
  for (const control::FlagStep& step : control::kAttributeMemberSteps) {
    if (step.member != member) continue;
    if (step.change == control::FlagStep::kSet)
      SetFlag(step.flag);
    else
      ClearFlag(step.flag);
  }
}

// One write per flag that is set, in this order: 39 receives 35, 34, 32, then 0.
void Quorvane::ClearProtectiveFlags() {
  RunFlagSteps(control::kDelAttributesAll);
}

}  // namespace ostrel::control
