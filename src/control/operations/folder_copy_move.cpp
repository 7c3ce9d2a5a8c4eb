// FolderCopy and FolderMove: the folder and all it holds copied into its receiver folder, and
// for a move then deleted through DelFolder.
//
// Both skip every failure from the copy on. A move first refuses a source that the service
// calls a root ("/" or a drive's root): that is reported, with nothing copied or removed. It
// clears the source only after a copy that succeeded: the service returns from CopyFolder once the
// copied tree is synced, and it refuses a destination inside the source's own tree (by device and
// inode) before copying anything, so such a move copies nothing and removes nothing.
#include "control/quorvane.h"
#include "control/service_calls.h"
#include "control/skip_mode.h"

namespace ostrel::control {

void Quorvane::FolderCopy() {
  if (!calls::FolderExists(service(), FolderName)) return;
  OpenFolderObject();
  SkipMode skip;
  skip.step([&] {
    calls::CopyFolder(service(), FolderName, calls::WithBackslash(FolderCopyReceiver),
                      /*overwrite=*/true);
  });
}

void Quorvane::FolderMove() {
  if (!calls::FolderExists(service(), FolderName)) return;
  OpenFolderObject();
  calls::RefuseRootFolder(calls::object(CurrentFolder));
  SkipMode skip;
  bool copied = false;
  skip.step([&] {
    calls::CopyFolder(service(), FolderName, calls::WithBackslash(FolderMoveReceiver),
                      /*overwrite=*/true);
    copied = true;
  });
  if (copied) skip.step([&] { DelFolder(); });
}

}  // namespace ostrel::control
