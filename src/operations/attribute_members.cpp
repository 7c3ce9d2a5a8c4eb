// The nine attribute members: the existence test, the open, then one step on CurrentFile.
// All unguarded: a failing read or write ends the member, and flags already written stay.
#include "control/quorvane.h"
#include "control/service_calls.h"

namespace ostrel::control {

Variant Quorvane::DelAttributesAll() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  ClearProtectiveFlags();
  return result;
}

Variant Quorvane::InstallAttributesArchive() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  SetFlag(32);  // archive
  return result;
}

Variant Quorvane::InstallAttributesReadonly() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  SetFlag(1);  // read-only
  return result;
}

Variant Quorvane::InstallAttributesHidden() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  SetFlag(2);  // hidden
  return result;
}

Variant Quorvane::InstallAttributesSystem() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  SetFlag(4);  // system
  return result;
}

Variant Quorvane::DelAttributesArchive() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  ClearFlag(32);  // archive
  return result;
}

Variant Quorvane::DelAttributesReadonly() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  ClearFlag(1);  // read-only
  return result;
}

Variant Quorvane::DelAttributesHidden() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  ClearFlag(2);  // hidden
  return result;
}

Variant Quorvane::DelAttributesSystem() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  ClearFlag(4);  // system
  return result;
}

}  // namespace ostrel::control
