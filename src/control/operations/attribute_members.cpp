// The nine attribute members: the existence test, the open, then the member's flag steps on
// CurrentFile (the table in attribute_flags.h). All unguarded: a failing read or write ends
// the member, and flags already written stay.
#include "control/operations/attribute_flags.h"
#include "control/quorvane.h"
#include "control/service_calls.h"

namespace ostrel::control {

Variant Quorvane::ChangeFlagsUnguarded(operations::AttributeMember member) {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  RunFlagSteps(member);
  return result;
}

Variant Quorvane::DelAttributesAll() {
  return ChangeFlagsUnguarded(operations::kDelAttributesAll);
}
Variant Quorvane::InstallAttributesArchive() {
  return ChangeFlagsUnguarded(operations::kInstallAttributesArchive);
}
Variant Quorvane::InstallAttributesReadonly() {
  return ChangeFlagsUnguarded(operations::kInstallAttributesReadonly);
}
Variant Quorvane::InstallAttributesHidden() {
  return ChangeFlagsUnguarded(operations::kInstallAttributesHidden);
}
Variant Quorvane::InstallAttributesSystem() {
  return ChangeFlagsUnguarded(operations::kInstallAttributesSystem);
}
Variant Quorvane::DelAttributesArchive() {
  return ChangeFlagsUnguarded(operations::kDelAttributesArchive);
}
Variant Quorvane::DelAttributesReadonly() {
  return ChangeFlagsUnguarded(operations::kDelAttributesReadonly);
}
Variant Quorvane::DelAttributesHidden() {
  return ChangeFlagsUnguarded(operations::kDelAttributesHidden);
}
Variant Quorvane::DelAttributesSystem() {
  return ChangeFlagsUnguarded(operations::kDelAttributesSystem);
}

}  // namespace ostrel::control
