#include "item_anchor.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <ctime>

namespace ostrel::scripting {
namespace {

// Anchors keep at most this many descriptors open, all of them together; beyond it an anchor
// reads by name, as if it had none.
constexpr size_t kOpenAnchors = 64;
std::atomic<size_t> open_anchors{0};

constexpr unsigned int kStatusFields =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_CTIME;

bool status_through(int fd, struct statx& st) {
  return statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kStatusFields, &st) == 0;
}

bool same_time(const struct statx_timestamp& a, const struct statx_timestamp& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The anchors handed out last, so that the calls that follow for the same place share one.
class RecentAnchors {
 public:
  std::shared_ptr<ItemAnchor> find(const Location& where) {
    std::lock_guard lock(mutex_);
    for (const auto& weak : slots_) {
      auto anchor = weak.lock();
      if (anchor && anchor->where().parent() == where.parent() &&
          anchor->where().path() == where.path())
        return anchor;
    }
    return nullptr;
  }

  void add(const std::shared_ptr<ItemAnchor>& anchor) {
    std::lock_guard lock(mutex_);
    slots_[next_] = anchor;
    next_ = (next_ + 1) % slots_.size();
  }

 private:
  std::mutex mutex_;
  std::array<std::weak_ptr<ItemAnchor>, 4> slots_;
  size_t next_ = 0;
};

RecentAnchors& recent_anchors() {
  static RecentAnchors* instance = new RecentAnchors;  // used until exit
  return *instance;
}

}  // namespace

ItemAnchor::~ItemAnchor() {
  close_descriptor();
}

ItemStatus ItemAnchor::status(ItemKind kind) {
  // The folder's own rule first: while its path no longer leads to it, the item's name
  // beneath it names nothing, whatever the descriptor below still holds.
  const int dir_fd = where_.dir_fd();
  std::lock_guard lock(mutex_);
  ItemStatus now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now.taken_after);
  if (fd_ >= 0) {
    if (status_through(fd_, now.st) && still_named(now.st)) return now;
    close_descriptor();
  }
  // By name: the item is opened as itself (a link not followed, nothing of it read) and its
  // status read through the descriptor, which then anchors later reads.
  if (open_anchors.fetch_add(1) >= kOpenAnchors) {
    open_anchors.fetch_sub(1);
    return status_of(where_, kind);
  }
  int fd = openat(dir_fd, where_.at_name(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !status_through(fd, now.st)) {
    if (fd >= 0) close(fd);
    open_anchors.fetch_sub(1);
    return status_of(where_, kind);  // the lookup by name tells why, with the service's error
  }
  if (change_time_settled(now)) {
    fd_ = fd;
    bound_ = now.st;
  } else {
    close(fd);
    open_anchors.fetch_sub(1);
  }
  return now;
}

bool ItemAnchor::still_named(const struct statx& now) const {
  return now.stx_nlink == bound_.stx_nlink && now.stx_nlink > 0 &&
         same_time(now.stx_ctime, bound_.stx_ctime);
}

void ItemAnchor::release() {
  std::lock_guard lock(mutex_);
  close_descriptor();
}

void ItemAnchor::close_descriptor() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  open_anchors.fetch_sub(1);
}

std::shared_ptr<ItemAnchor> anchor_for(Location where) {
  auto& recent = recent_anchors();
  if (auto anchor = recent.find(where)) return anchor;
  auto anchor = std::make_shared<ItemAnchor>(std::move(where));
  recent.add(anchor);
  return anchor;
}

size_t open_anchor_count() {
  return open_anchors.load();
}

}  // namespace ostrel::scripting
