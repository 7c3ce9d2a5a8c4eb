#include "items/item_anchor.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <ctime>

#include "calls/kept_descriptors.h"
#include "calls/recycled_blocks.h"
#include "calls/stretch.h"
#include "calls/thread_parts.h"
#include "ostrel/scripting/test_hooks.h"

namespace ostrel::scripting {
namespace {

// Anchors keep descriptors on shares of the service's one budget (kept_descriptors.h); with
// none left an anchor reads by name, as if it had none.
std::atomic<size_t> open_anchors{0};

constexpr unsigned int kStatusFields =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_CTIME;

bool status_through(int fd, struct statx& st) {
  return statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kStatusFields, &st) == 0;
}

bool same_time(const struct statx_timestamp& a, const struct statx_timestamp& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The anchors handed out last on this thread, so that the calls that follow for the same place
// share one. Each thread keeps its own: the calls that share an anchor are one thread's run of
// calls on one item (Item, GetFile, DeleteFile), and a list no other thread reaches needs no
// lock. A place met on two threads gets an anchor on each, both reading the same item.
class RecentAnchors {
 public:
  std::shared_ptr<ItemAnchor> find(const Location& where) {
    for (const auto& weak : slots_) {
      auto anchor = weak.lock();
      if (anchor && anchor->where() == where) return anchor;
    }
    return nullptr;
  }

  void add(const std::shared_ptr<ItemAnchor>& anchor) {
    slots_[next_] = anchor;
    next_ = (next_ + 1) % slots_.size();
  }

 private:
  std::array<std::weak_ptr<ItemAnchor>, 4> slots_;
  size_t next_ = 0;
};

// The storage of the anchors let go last on this thread, for the next ones: the tree clear
// makes one per file and lets it go with the file's objects.
using RecycledAnchors = RecycledBlocks<ThreadPart::kRecycledAnchors>;

// The allocator of an anchor's shared storage (the anchor and its counts in one block), one
// block at a time.
template <class T>
struct RecyclingAllocator {
  using value_type = T;
  RecyclingAllocator() = default;
  template <class U>
  RecyclingAllocator(const RecyclingAllocator<U>&) {}

  T* allocate(size_t n) { return static_cast<T*>(RecycledAnchors::take(n * sizeof(T))); }
  void deallocate(T* block, size_t n) { RecycledAnchors::give(block, n * sizeof(T)); }
  template <class U>
  bool operator==(const RecyclingAllocator<U>&) const {
    return true;
  }
};

}  // namespace

ItemAnchor::~ItemAnchor() {
  close_descriptor();
}

ItemStatus ItemAnchor::status(ItemKind kind) {
  // Another thread reads afresh and leaves the anchor as it is (item_anchor.h).
  if (!on_own_thread()) return status_of(where_, kind);
  // Within a stretch the status read first answers for the rest of it (stretch.h); the
  // folder was proved at its path for this stretch by that read.
  const uint64_t stretch = current_stretch();
  if (stretch != 0 && read_in_ == stretch) return read_;
  // The folder's own rule first: while its path no longer leads to it, the item's name
  // beneath it names nothing, whatever the descriptor below still holds.
  const int dir_fd = where_.dir_fd();
  if (stretch == 0) return status_now(dir_fd, kind);
  // The read goes by name unless a descriptor is open already: a stretch asks too few times
  // for a descriptor to pay for its open and close.
  read_ = fd_ ? status_now(dir_fd, kind) : status_of(where_, kind);
  read_in_ = stretch;
  return read_;
}

uint32_t ItemAnchor::attributes(ItemKind kind) {
  if (!on_own_thread()) return attributes_of(where_, status_of(where_, kind));
  const uint64_t stretch = current_stretch();
  // Injected faults stand for the disk as it is now: nothing remembered may hide them.
  const bool kept = stretch != 0 && !Hooks().xattr_fault;
  if (kept && attributes_in_ == stretch && read_in_ == stretch) return attributes_;
  const uint32_t attributes = attributes_of(where_, status(kind));
  if (kept && current_stretch() == stretch) {
    attributes_ = attributes;
    attributes_in_ = stretch;
  }
  return attributes;
}

ItemStatus ItemAnchor::status_now(int dir_fd, ItemKind kind) {
  ItemStatus now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now.taken_after);
  if (fd_) {
    if (status_through(fd_.get(), now.st) && still_named(now.st)) return now;
    close_descriptor();
  }
  // By name: the item is opened as itself (a link not followed, nothing of it read) and its
  // status read through the descriptor, which then anchors later reads.
  if (!take_kept_descriptor()) return status_of(where_, kind);
  Descriptor fd(openat(dir_fd, where_.at_name(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || !status_through(fd.get(), now.st)) {
    fd.reset();
    give_back_kept_descriptor();
    return status_of(where_, kind);  // the lookup by name tells why, with the service's error
  }
  if (change_time_settled(now)) {
    fd_ = std::move(fd);
    bound_ = now.st;
    open_anchors.fetch_add(1);
  } else {
    fd.reset();
    give_back_kept_descriptor();
  }
  return now;
}

bool ItemAnchor::still_named(const struct statx& now) const {
  return now.stx_nlink == bound_.stx_nlink && now.stx_nlink > 0 &&
         same_time(now.stx_ctime, bound_.stx_ctime);
}

void ItemAnchor::release() {
  // On another thread the descriptor stays until the owner's next read, which finds the item
  // gone from its name (no links, or a new change time) and closes it.
  if (on_own_thread()) close_descriptor();
}

void ItemAnchor::close_descriptor() {
  if (!fd_) return;
  fd_.reset();
  open_anchors.fetch_sub(1);
  give_back_kept_descriptor();
}

std::shared_ptr<ItemAnchor> anchor_for(Location where) {
  RecentAnchors& recent = thread_part<RecentAnchors, ThreadPart::kRecentAnchors>();
  if (auto anchor = recent.find(where)) return anchor;
  auto anchor =
      std::allocate_shared<ItemAnchor>(RecyclingAllocator<ItemAnchor>(), std::move(where));
  recent.add(anchor);
  return anchor;
}

size_t open_anchor_count() {
  return open_anchors.load();
}

}  // namespace ostrel::scripting
