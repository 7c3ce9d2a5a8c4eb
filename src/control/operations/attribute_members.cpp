// The nine attribute members: the existence test, the open, then the member's flag steps on
// CurrentFile (the table in attribute_flags.h). All unguarded: a failing read or write ends
// the member, and flags already written stay.
#include "control/core/quorvane.h"
#include "control/core/service_calls.h"
#include "control/operations/attribute_flags.h"

namespace ostrel::control {

Variant Quorvane::ChangeFlagsUnguarded(control::AttributeMember member) {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  RunFlagSteps(member);
  return result;
}

Variant Quorvane::DelAttributesAll() {
  return ChangeFlagsUnguarded(control::kDelAttributesAll);
}
Variant Quorvane::InstallAttributesArchive() {
  return ChangeFlagsUnguarded(control::kInstallAttributesArchive);
}
Variant Quorvane::InstallAttributesReadonly() {
  return ChangeFlagsUnguarded(control::kInstallAttributesReadonly);
}
Variant Quorvane::InstallAttributesHidden() {
  return ChangeFlagsUnguarded(control::kInstallAttributesHidden);
}
Variant Quorvane::InstallAttributesSystem() {
  return ChangeFlagsUnguarded(control::kInstallAttributesSystem);
}
Variant Quorvane::DelAttributesArchive() {
  return ChangeFlagsUnguarded(control::kDelAttributesArchive);
}
Variant Quorvane::DelAttributesReadonly() {
  return ChangeFlagsUnguarded(control::kDelAttributesReadonly);
}
Variant Quorvane::DelAttributesHidden() {
  return ChangeFlagsUnguarded(control::kDelAttributesHidden);
}
Variant Quorvane::DelAttributesSystem() {
  return ChangeFlagsUnguarded(control::kDelAttributesSystem);
}

}  // namespace ostrel::control
