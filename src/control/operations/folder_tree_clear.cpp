// DelFolder and the tree clear: every file of the tree loses its protective flags and is
// deleted, every subfolder is emptied and removed, and the root is left, empty, for the tick
// of Timer1 to remove (folder_removal_tick.cpp).
//
// Everything here is unguarded: the first failing service call ends the clear at every level
// and reaches the host; what was deleted stays deleted, and only the levels that finished have
// armed the timer. A level whose folder the service calls a root ("/" or a drive's root, by
// whatever name) fails with "Permission denied" before it takes anything from the folder, so
// DelFolder on one touches nothing, and a drive's root met inside a tree is not emptied.
//
// The host runs at the pump before each file and each subfolder and may replace FileService,
// CurrentFile and CurrentFolder or change FolderName there, so each step reads those fields
// afresh. The walk itself rests only on each level's own collections and on each item's own
// Path. The service resolves those items beneath the descriptor of the folder that handed out
// the collection, so a subfolder swapped for a link during a pump does not lead the clear out
// of the tree, and a link inside the tree is listed as a file and deleted as a link.
#include <vector>

#include "control/core/quorvane.h"
#include "control/core/service_calls.h"
#include "ostrel/forms/event_loop.h"

namespace ostrel::control {

// What a level keeps while its subfolders are cleared: their collection, the position in it
// and the subfolder under work, which is removed once its own clear has finished. The files
// are done by then, so their collection is no longer held.
struct Quorvane::ClearLevel {
  ComPtr<fs::IFolderCollection> subfolders;
  LONG count = 0;
  LONG next = 0;
  ComPtr<fs::IFolder> under_work;
};

Variant Quorvane::DelFolder() {
  Variant result;
  if (!calls::FolderExists(service(), FolderName)) return result;
  const Bstr root = FolderName;  // a handler may change FolderName during the pumps
  RecordEmptiedFolder(root, ClearFolderTree(root));
  return result;
}

// The clear walks depth first in exactly the order of the recursive procedure (a level's
// files, then per subfolder: pump, its clear, its removal; the timer armed as each level
// ends), but keeps the levels in a vector rather than on the thread's stack, so the depth of a
// tree is bounded only by the file system. Returns the root's subfolders, as its level took
// them: the folder the clear emptied stays held by them until its tick.
ComPtr<fs::IFolderCollection> Quorvane::ClearFolderTree(const Bstr& path) {
  std::vector<ClearLevel> levels;
  levels.push_back(OpenClearLevel(path));
  ComPtr<fs::IFolderCollection> root = levels.front().subfolders;
  while (!levels.empty()) {
    ClearLevel& level = levels.back();
    if (level.under_work) {
      calls::DeleteFolder(service(), calls::Path(*level.under_work), /*force=*/false);
      level.under_work = nullptr;
    }
    if (level.next == level.count) {
      Timer1.set_Enabled(true);
      levels.pop_back();
      continue;
    }
    level.under_work = calls::Item(*level.subfolders, level.next++);
    forms::DoEvents();
    const Bstr subfolder = calls::Path(*level.under_work);
    levels.push_back(OpenClearLevel(subfolder));  // `level` is not used after this
  }
  return root;
}

// One level up to its subfolders: the folder at the path unchanged and refused if it is a root,
// both collections taken before anything is deleted (subfolders first), a fresh service
// object, then every file.
Quorvane::ClearLevel Quorvane::OpenClearLevel(const Bstr& path) {
  CurrentFolder = calls::GetFolder(service(), path);
  calls::RefuseRootFolder(calls::object(CurrentFolder));
  ClearLevel level;
  level.subfolders = calls::SubFolders(calls::object(CurrentFolder));
  level.count = calls::Count(*level.subfolders);
  const ComPtr<fs::IFileCollection> files = calls::Files(calls::object(CurrentFolder));
  RenewFileService();
  ClearLevelFiles(*files);
  return level;
}

// The pump runs once per file and never between the calls that handle one file.
void Quorvane::ClearLevelFiles(fs::IFileCollection& files) {
  const LONG count = calls::Count(files);
  for (LONG i = 0; i < count; ++i) {
    const ComPtr<fs::IFile> file = calls::Item(files, i);
    forms::DoEvents();
    CurrentFile = calls::GetFile(service(), calls::Path(*file));
    ClearProtectiveFlags();
    calls::DeleteFile(service(), calls::Path(*file), /*force=*/false);
  }
}

// Only a clear that completed records its root, under the path it was given: a failed clear
// leaves its root to the host even when inner levels armed the timer, and a later change of
// FolderName does not redirect the tick. Each clear records its own root, so a second DelFolder
// started by a handler during a pump gets its folder removed as well. A folder already waiting
// is kept once, at the place of its latest clear: the tick removes the newest first, so a root
// cleared again after a folder around it (clear a/b, clear a, clear a/b) goes before it.
// The record keeps the root's subfolders collection, so that the tick reaches the folder this
// clear emptied or nothing (folder_removal_tick.cpp).
void Quorvane::RecordEmptiedFolder(const Bstr& path, ComPtr<fs::IFolderCollection> held) {
  std::erase_if(emptied_folders_, [&](const EmptiedFolder& f) { return f.path == path; });
  emptied_folders_.push_back({path, std::move(held)});
}

}  // namespace ostrel::control
