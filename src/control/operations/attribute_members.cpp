// The nine attribute members: the existence test, the open, then one step on CurrentFile.
// All unguarded: a failing read or write ends the member, and flags already written stay.
#include "control/quorvane.h"
#include "control/service_calls.h"
#include "control/operations/attribute_flags.h"

namespace ostrel::control {

// Changes flags on the file that FileName names and reports nothing back: the result stays a
// default Variant whether a flag was written, was already as wanted, or the file was not found.
// The existence test uses the service object as it stands, and OpenFileObject then renews it along
// with CurrentFile.
Variant Quorvane::DelAttributesAll() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  ClearProtectiveFlags();
  return result;
}

Variant Quorvane::InstallAttributesArchive() {
  Variant result;
  // Leaving here matters: CurrentFile may still hold a file from an earlier call, and the flag
  // step would change that one.
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  SetFlag(operations::kArchive);
  return result;
}

Variant Quorvane::InstallAttributesReadonly() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  SetFlag(operations::kReadOnly);
  return result;
}

Variant Quorvane::InstallAttributesHidden() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  // The other bits are kept: 33 is written back as 35, while 34 already has the flag and gets no
  // write.
  SetFlag(operations::kHidden);
  return result;
}

Variant Quorvane::InstallAttributesSystem() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  SetFlag(operations::kSystem);
  return result;
}

Variant Quorvane::DelAttributesArchive() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  ClearFlag(operations::kArchive);
  return result;
}

Variant Quorvane::DelAttributesReadonly() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  // Clears bit 1 alone: 35 becomes 34, and 34 is left unwritten.
  ClearFlag(operations::kReadOnly);
  return result;
}

Variant Quorvane::DelAttributesHidden() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  ClearFlag(operations::kHidden);
  return result;
}

Variant Quorvane::DelAttributesSystem() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  ClearFlag(operations::kSystem);
  return result;
}

}  // namespace ostrel::control
