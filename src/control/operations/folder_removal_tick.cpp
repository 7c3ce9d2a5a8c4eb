// The tick of Timer1: the deferred removal of the folders that completed clears emptied.
//
// Choices made here:
// - The tick removes the folders recorded by completed clears (RecordEmptiedFolder), not
//   whatever FolderName holds at the tick; it never removes a folder that no clear emptied:
//   by device and inode, not only by path (RemoveIfStillEmpty).
// - A folder is removed only while it is still empty. The host may have put something into it
//   since DelFolder returned; the tick then keeps the folder and all it holds. The check goes
//   through the service right before a removal with force off, and no pump runs in between.
// - Overlapping clears: each completed clear has its root recorded; a tick that comes during a
//   pump of a clear still at work (armed by one of its inner levels) removes only the folders
//   of clears that completed before it, and the running clear arms the timer again as its
//   levels end, so its own root gets a later tick.
// - Arming an armed timer keeps its deadline, so the tick comes one interval after the first
//   level of the first pending clear finished, possibly earlier than one interval after
//   DelFolder returned.
// - The roots are removed newest first, so a folder recorded inside an older one goes before
//   the older one is checked for emptiness. A root cleared again takes the newest place (the
//   record keeps each root once, at its latest clear): after clear a/b, clear a, and a clear
//   of an a/b made anew, a/b goes first and a, then empty, goes too.
// - Every recorded folder is tried once. One that cannot be removed (already gone, not empty,
//   refused by the service) is dropped from the list and stays where it is; the failure has no
//   caller to reach, so it is swallowed here and never reaches the host's event loop.
// - The tick runs none of the host's code: no pump, no message box, no call to the site or to
//   a sink. So the host cannot release the control while it runs, and unlike the members on
//   the automation interface it holds no reference of its own. A host that releases the
//   control from a handler of its own in the same pump destroys Timer1 with it, and the loop
//   then never reaches this tick.
#include <utility>
#include <vector>

#include "control/core/quorvane.h"
#include "control/core/service_calls.h"
#include "control/core/skip_mode.h"

namespace ostrel::control {

void Quorvane::Timer1_Timer() {
  SkipMode skip;
  std::vector<EmptiedFolder> folders = std::exchange(emptied_folders_, {});
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    skip.step([&] { RemoveIfStillEmpty(*folder); });
  skip.step([&] { Timer1.set_Enabled(false); });
}

// A failing emptiness check must keep the folder, so it is an unguarded test inside the one
// skipped step, not a skip-mode test (which would lead into the removal).
// The clear's collection of the root's subfolders, kept with the record, holds the folder the
// clear emptied: each call here names it by path, and the service fails such a call with
// "Path/File access error" when the path leads to another folder now (an ancestor swapped for
// a link, the folder renamed away and another put in its place). The tick then leaves it.
void Quorvane::RemoveIfStillEmpty(const EmptiedFolder& emptied) {
  const ComPtr<fs::IFolder> folder = calls::GetFolder(service(), emptied.path);
  if (calls::Count(*calls::SubFolders(*folder)) != 0) return;
  if (calls::Count(*calls::Files(*folder)) != 0) return;
  calls::DeleteFolder(service(), emptied.path, /*force=*/false);
}

}  // namespace ostrel::control
