// Folders held open by descriptor, through which the service reaches the items beneath them
// (place.h).
//
// A folder whose collections the service hands out stays open, process-wide, for as long as
// any object made from those collections lives. A later call that names one of its items by
// path is resolved beneath that descriptor, so a folder swapped for a link between two calls
// (the tree clear yields to its host between items) cannot lead outside the tree.
//
// The rule that keeps results independent of which descriptors happen to be open: a held
// folder's descriptor serves a call only while the folder's path still leads to that same
// folder (device and inode, checked once per call, the last component not followed; once per
// stretch, see stretch.h, while the descriptor stays open). When
// it does not (the folder was renamed away, replaced, or swapped for a link), every call that
// reaches an item beneath it fails with "Path/File access error", whether its descriptor was
// still open or had been closed. A descriptor reached during a call stays pinned open until
// the call ends, so no other thread's eviction closes it while it is in use.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "calls/call_scope.h"
#include "calls/descriptor.h"
#include "paths/location.h"

namespace ostrel::scripting {

struct WalkCheckpoint;

// A folder reached once and kept by descriptor, with the path it was reached by.
//
// A folder reached beneath another one keeps only its own name and shares the rest of its path
// with that parent, so a chain of folders as deep as a tree goes costs memory in proportion to
// its depth, not to the sum of its paths; its path is spelled out when it is asked for.
//
// Only the most recently used handles keep their descriptors open, as far as the service's one
// budget of kept descriptors allows (kept_descriptors.h), so a walk of any depth costs a
// bounded number of descriptors (pinned ones stay open beyond it until their call ends). A handle
// whose descriptor was closed reopens it from its path when next used; the folder reopened must be
// the same by device and inode.
class DirHandle : public std::enable_shared_from_this<DirHandle> {
 public:
  // `path` is the folder's absolute path; with a `parent`, the parent's path and one name more.
  // `reached_by_walk`: the folder was reached by a walk that follows links (path_walk.h), so
  // its path may lead to it through a link in any component, the last one included.
  DirHandle(Descriptor fd, std::string_view path, dev_t dev, ino_t ino, bool held,
            std::shared_ptr<DirHandle> parent, bool reached_by_walk = false);
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle();

  // The open descriptor, pinned for the rest of the current ServiceCall (outside one it
  // fails with E_UNEXPECTED). On its first use in a call the folder's path must still lead
  // to this folder, else "Path/File access error"; a closed descriptor is reopened.
  int fd();
  std::string path() const;
  // Whether `path` is this folder's path, compared name by name without spelling it out.
  bool has_path(std::string_view path) const;
  size_t path_hash() const { return path_hash_; }
  dev_t dev() const { return dev_; }
  ino_t ino() const { return ino_; }
  const std::shared_ptr<DirHandle>& parent() const { return parent_; }

 private:
  friend class HandleWindow;
  Descriptor prove_at_path(const std::string& path) const;
  bool proved_from_parent(uint64_t stretch);
  bool path_near_last_spelled(std::string& out) const;
  std::string spelled_out() const;

  Descriptor fd_;
  std::string text_;  // the name beneath parent_, or the whole path of a folder without one
  size_t path_hash_;
  dev_t dev_;
  ino_t ino_;
  bool held_;             // listed among the held folders
  bool reached_by_walk_;  // its path is proved with links followed
  // Calls now using fd_: it is not closed beneath them. A closing takes the count from 0 to
  // kClosing first, so a pin taken without the registry's lock (it counts up from 0 or more)
  // and a closing exclude each other.
  std::atomic<int> pins_{0};
  std::atomic<int> open_fd_{-1};  // fd_'s number while it is open, read without the lock
  // The path stretch in which the path was last seen to lead here. Written by the thread whose
  // stretch it is (a stretch's number is no other thread's), so a thread that reads its own
  // stretch here proved the folder itself, whatever the lock.
  std::atomic<uint64_t> proven_in_{0};
  std::shared_ptr<DirHandle> parent_;
  void* window_slot_ = nullptr;
};

// The held folder whose path is `path` (absolute, normalised), or null.
std::shared_ptr<DirHandle> held_folder_at(std::string_view path);
// Whether any held folder is alive: while none is, no path leads through one.
bool any_folder_held();

// The folder at the absolute, normalised path `parent` reached by a walk (path_walk.h, which
// throws for a folder that is missing or not a folder, and for an unsafe transition), as a
// handle that the places made beneath it share and pinned for the call. The last one walked on
// this thread is found again while anything still holds it and its path still leads to it; a
// `checkpoint` always walks.
std::shared_ptr<DirHandle> walked_folder(std::string_view parent, const WalkCheckpoint* checkpoint);
// Whether walked_folder() would find `parent` as the folder last walked on this thread, still
// held by something: its handle then proves the folder at its path with one look-up, and only a
// path that leads elsewhere now is walked again.
bool walked_folder_alive(std::string_view parent);

// Fails with "Path/File access error" when a folder is held for the path of `where` and the
// name there leads to another item now, unless the held folder was removed: while its
// collections live, text that names it reaches that folder or nothing.
void check_held_item(const Location& where);

// Opens the folder at `where` (never through a link in its last component) and lists it
// among the held folders; an entry already held for the same path and the same folder is
// shared. Throws the service's error for a folder that is missing or cannot be opened.
std::shared_ptr<DirHandle> hold_folder(const Location& where);

// Number of held folders still alive (for tests of their release), and of the descriptors
// that all folder handles keep open.
size_t held_folder_count();
size_t open_handle_count();

}  // namespace ostrel::scripting
