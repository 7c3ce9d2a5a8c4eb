// FileCopy and FileMove: the file copied into its receiver folder, and for a move then deleted.
//
// Both skip every failure from the copy on. A move deletes the source only after a copy that
// succeeded: the service returns from CopyFile once the copy is complete and synced, and it
// refuses a copy of the file onto itself (same device and inode), so a move into the file's
// own folder, or onto a hard link of it, fails its copy and removes nothing.
//
// The deletion names the source by FileName again. The service object that made the copy keeps
// the identity of the file it read (device, inode, size and modification time) for as long as
// it lives, and fails every call that names that path with "Path/File access error" when the
// path leads to anything else now; the move keeps that object until its deletion is done, so it
// deletes only the file that its copy read, and keeps a source that changed meanwhile.
#include "control/core/quorvane.h"
#include "control/core/service_calls.h"
#include "control/core/skip_mode.h"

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
  ComPtr<fs::IFileSystem> copier;  // keeps what the copy read: see above
  skip.step([&] {
    calls::CopyFile(service(), FileName, calls::WithBackslash(FileMoveReceiver),
                    /*overwrite=*/true);
    copier = FileService;
  });
  if (copier) skip.step([&] { DelFile(); });
}

}  // namespace ostrel::control
