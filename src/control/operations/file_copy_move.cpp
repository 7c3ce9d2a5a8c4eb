// FileCopy and FileMove: the file copied into its receiver folder, and for a move then deleted.
//
// Both skip every failure from the copy on. A move deletes the source only after a copy that
// succeeded: the service returns from CopyFile once the copy is complete and synced, and it
// refuses a copy of the file onto itself (same device and inode), so a move into the file's
// own folder, or onto a hard link of it, fails its copy and removes nothing.
#include "control/quorvane.h"
#include "control/service_calls.h"
#include "control/skip_mode.h"

namespace ostrel::control {

void Quorvane::FileCopy() {
  if (!calls::FileExists(service(), FileName)) return;
  OpenFileObject();
  SkipMode skip;
  skip.step([&] {
    calls::CopyFile(service(), FileName, calls::WithBackslash(FileCopyReceiver),
                    /*overwrite=*/true);
  });
}

void Quorvane::FileMove() {
  if (!calls::FileExists(service(), FileName)) return;
  OpenFileObject();
  SkipMode skip;
  bool copied = false;
  skip.step([&] {
    calls::CopyFile(service(), FileName, calls::WithBackslash(FileMoveReceiver),
                    /*overwrite=*/true);
    copied = true;
  });
  if (copied) skip.step([&] { DelFile(); });
}

}  // namespace ostrel::control
