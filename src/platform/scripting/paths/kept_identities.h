// Identities the service keeps for a run of calls by path: while one is kept, every call whose
// path names that item, or an item beneath it, reaches it only through that very item (device
// and inode; for a file also the size and modification time it had), else it fails with
// "Path/File access error" and touches nothing.
//
// A copy keeps the identity of its source for as long as the service object that made it
// lives: a move's deletion run, which names its source again by path after the copy, then
// deletes only what the copy read. The first call that does not reach the kept item through its
// path ends the keeping (the run that relied on it ends with that failure), so that the path
// serves whatever stands there for later calls. A folder that stands at a held folder's path (its
// collections alive, held_folders.h) must likewise be the held one.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "calls/errors.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

struct KeptIdentity {
  std::string path;  // absolute, normalised
  dev_t dev = 0;
  ino_t ino = 0;
  bool is_file = false;
  uint64_t size = 0;  // a file's
  struct statx_timestamp modified {};
  bool changed_while_read = false;  // a file that changed while it was copied: nothing shows it
  mutable bool ended = false;       // a call failed to reach it: it is kept no longer
};

// Ends the keeping of `kept` and throws IdentityChanged.
[[noreturn]] void fail_kept(const KeptIdentity& kept);

// The identity of the item at `where` now, by the path `abs`; throws the service's error.
KeptIdentity identity_at(const Location& where, ItemKind kind);

// Keeps `identity` on this thread for as long as the returned owner lives.
std::shared_ptr<const KeptIdentity> keep_identity(KeptIdentity identity);

// The identity kept on this thread whose path is `abs` or one of its ancestors (the newest
// kept), or null.
std::shared_ptr<const KeptIdentity> kept_identity_over(std::string_view abs);

// Fails unless the folder `folder`, which the item at a path beneath `kept.path` is reached
// through, was reached through the kept item.
void check_kept_in_chain(const DirHandle& folder, const KeptIdentity& kept);
// Fails unless the item at `where` (whose path is `kept.path`) is the kept one.
void check_kept_item(const Location& where, const KeptIdentity& kept);
// Both, as far as `where` is at or beneath an identity kept on this thread.
void check_kept_location(const Location& where);
// Fails unless the status `st` of the item at `path` shows the kept identity of that path.
void check_kept_status(std::string_view path, const struct statx& st);

// Thrown for an item that is not the one kept: unlike other failures to reach an item, the
// existence tests pass it on rather than answer False.
class IdentityChanged : public com::ComError {
 public:
  IdentityChanged();
};

}  // namespace ostrel::scripting
