// DelFile: deletes the file even when it is protected, by clearing its flags first.
//
// The existence test, the open and every flag step are unguarded: a file whose flags cannot
// be written stops the member with the service's error before any deletion is tried. Only the
// deletion itself is skipped on failure, so a file that cannot be deleted stays, unprotected.
#include "control/core/quorvane.h"
#include "control/core/service_calls.h"
#include "control/core/skip_mode.h"

namespace ostrel::control {

Variant Quorvane::DelFile() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  ClearProtectiveFlags();
  SkipMode skip;
  skip.step([&] { calls::DeleteFile(service(), FileName, /*force=*/false); });
  return result;
}

}  // namespace ostrel::control
