// A descriptor of the file at a place, so that its status can be read again without looking
// its name up again, for exactly as long as that gives the answer the name would give.
//
// A name stops naming an item only by an unlink, a rename or a link, and each of those sets
// the item's change time to the clock's present (its link count too, for an unlink). So
// while the item that the descriptor holds shows the change time and link count that it
// showed when the name led to it, the name still leads to it, provided that first status was
// taken later than its change time by more than the file system's timestamp step (else a
// rename in the same step could keep the old time). Any other answer goes back to the name.
// Within one stretch (stretch.h) the first status read answers for the rest of it.
//
// What an anchor remembers is its own thread's, the thread that made it, and is used without a
// lock: the service's objects are used on the thread that made them, and the anchors shared by
// a run of calls are found per thread (anchor_for). A caller that uses an object on another
// thread all the same is answered as well, by a read afresh by name that neither reads nor
// changes what the anchor remembers.
#pragma once

#include <memory>

#include "calls/call_scope.h"
#include "calls/descriptor.h"
#include "items/item_info.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

class ItemAnchor {
 public:
  explicit ItemAnchor(Location where) : where_(std::move(where)) {}
  ItemAnchor(const ItemAnchor&) = delete;
  ItemAnchor& operator=(const ItemAnchor&) = delete;
  ~ItemAnchor();

  const Location& where() const { return where_; }
  // The status of the item at the place now, as status_of(where(), kind) would read it;
  // throws the same errors.
  ItemStatus status(ItemKind kind);
  // The item's attributes, as attributes_of(where(), status(kind)) gives them; within a
  // stretch the first answer serves the rest of it, as the status does.
  uint32_t attributes(ItemKind kind);
  // Closes the descriptor (the next status goes by name), so that an item removed from the
  // place is not kept alive by it; on another thread than its own, the anchor's next read
  // closes it.
  void release();

 private:
  ItemStatus status_now(int dir_fd, ItemKind kind);
  bool still_named(const struct statx& now) const;
  void close_descriptor();

  bool on_own_thread() const { return owner_ == this_thread_token(); }

  Location where_;
  uint64_t owner_ = this_thread_token();  // the thread whose calls it serves
  Descriptor fd_;
  struct statx bound_;    // the status that the name last led to, while fd_ is open
  uint64_t read_in_ = 0;  // the stretch whose first read is read_
  ItemStatus read_;
  uint64_t attributes_in_ = 0;  // the stretch whose first answer is attributes_
  uint32_t attributes_ = 0;
};

// The anchor of the place `where`: one still in use for the same place when there is one (so
// that a file got and then deleted by path is looked up once), else a new one.
std::shared_ptr<ItemAnchor> anchor_for(Location where);

// Number of anchors that keep a descriptor open (for tests of the bound on them).
size_t open_anchor_count();

}  // namespace ostrel::scripting
