// FolderCopy and FolderMove: the folder and all it holds copied into its receiver folder, and
// for a move then deleted through DelFolder.
//
// Both skip every failure from the copy on. A move first refuses a source that the service
// calls a root ("/" or a drive's root): that is reported, with nothing copied or removed. It
// clears the source only after a copy that succeeded: the service returns from CopyFolder once the
// copied tree is synced, and it refuses a destination inside the source's own tree (by device and
// inode) before copying anything, so such a move copies nothing and removes nothing.
//
// The clear names the source by FolderName again, and its items by the paths beneath it. The
// service object that made the copy keeps the identity of the folder it read for as long as it
// lives, and fails every call whose path names that folder or passes through it with
// "Path/File access error" when the path no longer leads through it; the move keeps that object
// until its clear is done, so it clears only the tree that its copy read.
#include "control/core/quorvane.h"
#include "control/core/service_calls.h"
#include "control/core/skip_mode.h"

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
  ComPtr<fs::IFileSystem> copier;  // keeps what the copy read: see above
  skip.step([&] {
    calls::CopyFolder(service(), FolderName, calls::WithBackslash(FolderMoveReceiver),
                      /*overwrite=*/true);
    copier = FileService;
  });
  if (copier) skip.step([&] { DelFolder(); });
}

}  // namespace ostrel::control
