#include "paths/held_folders.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calls/errors.h"
#include "calls/kept_descriptors.h"
#include "calls/stretch.h"
#include "calls/thread_parts.h"
#include "ostrel/scripting/test_hooks.h"
#include "paths/kept_identities.h"
#include "paths/path_walk.h"
#include "paths/paths.h"
#include "walks/tree_walk.h"

namespace ostrel::scripting {
namespace {

// Paths beyond this go to the kernel in pieces, each below its limit.
constexpr size_t kLongestPathInOnePiece = PATH_MAX - 256;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A handle's pin count while its descriptor is being closed (HandleWindow::shrink).
constexpr int kClosing = -1'000'000;

// The path this thread spelled out last, and whose it is: calls follow one another up and down
// a tree a level at a time, and a path a few levels from the last one is made from it rather
// than from every name of a chain as deep as the tree (each a step to another allocation).
struct SpelledPath {
  std::weak_ptr<const DirHandle> handle;
  std::string path;
};
SpelledPath& last_spelled_here() {
  return thread_part<SpelledPath, ThreadPart::kLastSpelled>();
}
constexpr int kNearby = 8;

size_t hash_of_path(std::string_view path) {
  return std::hash<std::string_view>{}(path);
}

// The held folders by the hash of their paths: a handle keeps no copy of its path to be
// looked up by, and a lookup compares a candidate's path name by name.
struct HeldEntry {
  const DirHandle* handle;  // to find the entry again from its handle's destructor
  std::weak_ptr<DirHandle> weak;
};

struct Registry {
  // Recursive: dropping the last reference to a handle inside a locked region runs its
  // destructor, which takes the lock again.
  std::recursive_mutex mutex;
  std::unordered_multimap<size_t, HeldEntry> folders;
  std::list<DirHandle*> open;  // most recently used first

  // The entry held for `path` (with the lock held), or null. The handles looked at stay
  // referenced in `alive` until the caller is done with the entry: a last reference dropped
  // here would run a destructor that erases from the map in the middle of the walk.
  HeldEntry* entry_for(std::string_view path, size_t hash,
                       std::vector<std::shared_ptr<const DirHandle>>& alive) {
    if (auto last = last_spelled_here().handle.lock()) alive.push_back(std::move(last));
    auto [from, to] = folders.equal_range(hash);
    for (auto it = from; it != to; ++it) {
      auto held = it->second.weak.lock();
      if (!held) continue;
      alive.push_back(held);
      if (held->has_path(path)) return &it->second;
    }
    return nullptr;
  }
};

// Held folders alive, read without the registry's lock (any_folder_held).
std::atomic<size_t> held_alive{0};

Registry& registry() {
  static Registry* instance = new Registry;  // lives until exit, after every holder
  return *instance;
}

// A held folder that its path no longer leads to (gone, another folder there, a link or a
// file): nothing beneath it is reached by path instead.
[[noreturn]] void fail_not_at_path(int err) {
  fail_errno(err == ENOENT || err == ESTALE || err == ELOOP || err == ENOTDIR ? EIO : err,
             ItemKind::kFolder);
}

// Opens the folder `abs` (following links, as the system does in the earlier components of
// a path; the last one too unless `last_flags` says O_NOFOLLOW) piece by piece, so that no
// single call sees more than the kernel accepts. Throws what `failed(errno)` throws.
template <class Fail>
Descriptor open_long_folder_fd(const std::string& abs, int last_flags, Fail&& failed) {
  Descriptor fd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) failed(errno);
  size_t pos = 1;
  while (pos < abs.size()) {
    size_t end = pos + kLongestPathInOnePiece;
    const bool last = end >= abs.size();
    if (last) {
      end = abs.size();
    } else {
      end = abs.rfind('/', end);
      if (end == std::string::npos || end <= pos)
        failed(ENAMETOOLONG);  // a single name longer than any file system takes
    }
    std::string piece = abs.substr(pos, end - pos);
    Descriptor next(openat(fd.get(), piece.c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC | (last ? last_flags : 0)));
    if (!next) failed(errno);
    fd = std::move(next);
    pos = end + 1;
  }
  return fd;
}

// The held folder `abs` of device `dev` and inode `ino` opened again from its path (its last
// component followed only for a folder reached by a walk); throws "Path/File access error"
// when the path leads elsewhere now. Only the identity is taken from the path: what was
// reached is the folder the service reached before.
Descriptor reopen_held(const std::string& abs, dev_t dev, ino_t ino, bool follow_last) {
  if (abs.size() < kLongestPathInOnePiece) {
    Descriptor fd(follow_last ? open(abs.c_str(), kFolderFlags & ~O_NOFOLLOW)
                              : reopen_folder(AT_FDCWD, abs.c_str(), dev, ino));
    if (!fd) fail_not_at_path(errno);
    if (!follow_last || is_same_folder(fd.get(), dev, ino)) return fd;
    fail_not_at_path(ESTALE);
  }
  Descriptor fd(open_long_folder_fd(abs, follow_last ? 0 : O_NOFOLLOW, fail_not_at_path));
  if (is_same_folder(fd.get(), dev, ino)) return fd;
  fail_not_at_path(ESTALE);
}

// The folders whose descriptors the service call running on this thread has pinned.
struct CallPins {
  std::vector<std::shared_ptr<DirHandle>> pinned;
  bool holds(const DirHandle* h) const {
    for (const auto& p : pinned)
      if (p.get() == h) return true;
    return false;
  }
};

CallPins& this_call() {
  return thread_part<CallPins, ThreadPart::kCallPins>();
}

}  // namespace

// The window of open handle descriptors; every call holds the registry's lock.
class HandleWindow {
 public:
  static void opened(DirHandle& h) {
    auto& open = registry().open;
    open.push_front(&h);
    h.window_slot_ = new std::list<DirHandle*>::iterator(open.begin());
    h.open_fd_.store(h.fd_.get(), std::memory_order_release);
    count_kept_descriptor();
    shrink(&h);
  }
  static std::shared_ptr<DirHandle> take_parent(DirHandle& h) { return std::move(h.parent_); }
  static void touch(DirHandle& h) {
    auto& open = registry().open;
    auto* slot = static_cast<std::list<DirHandle*>::iterator*>(h.window_slot_);
    open.splice(open.begin(), open, *slot);
  }
  static void closed(DirHandle& h) {
    auto* slot = static_cast<std::list<DirHandle*>::iterator*>(h.window_slot_);
    if (!slot) return;
    h.open_fd_.store(-1, std::memory_order_release);
    registry().open.erase(*slot);
    delete slot;
    h.window_slot_ = nullptr;
    give_back_kept_descriptor();
  }
  // Closes the least recently used descriptors while more are kept than the one budget
  // allows, never `keep`'s nor one that a call has pinned. A victim's pins go from 0 to
  // kClosing while it closes, so no call pins it meanwhile without the lock (pin_if_open).
  static void shrink(DirHandle* keep) {
    auto& open = registry().open;
    auto it = open.end();
    while (kept_descriptors_over_budget() && it != open.begin()) {
      DirHandle* victim = *--it;
      int idle = 0;
      if (victim == keep ||
          !victim->pins_.compare_exchange_strong(idle, kClosing, std::memory_order_acquire))
        continue;
      ++it;  // erasing the victim leaves this one valid
      victim->fd_.reset();
      closed(*victim);
      victim->pins_.store(0, std::memory_order_release);
    }
  }

  // Pins `h` for the current call without the registry's lock where its descriptor is open:
  // the count goes up only from 0 or more, which a closing (shrink) has not taken to kClosing,
  // and an open descriptor then stays open until the call unpins it. Returns the descriptor,
  // or -1 (nothing pinned) where it is closed or closing. The window's order of use is left
  // as it was: it only chooses which descriptor closes first.
  static int pin_if_open(DirHandle& h, CallPins& call) {
    int pins = h.pins_.load(std::memory_order_relaxed);
    do {
      if (pins < 0) return -1;
    } while (!h.pins_.compare_exchange_weak(pins, pins + 1, std::memory_order_acquire,
                                            std::memory_order_relaxed));
    const int fd = h.open_fd_.load(std::memory_order_acquire);
    if (fd < 0) {
      unpin(h);
      return -1;
    }
    call.pinned.push_back(h.shared_from_this());
    this_call_scope().pinned = true;
    return fd;
  }

  // Pins `h` (its descriptor open) for the current call.
  static int pin(DirHandle& h, CallPins& call) {
    ++h.pins_;
    touch(h);
    call.pinned.push_back(h.shared_from_this());
    this_call_scope().pinned = true;
    return h.fd_.get();
  }
  // Without the registry's lock: a count that falls to 0 only lets a later shrink close the
  // descriptor, which this call no longer uses; one that has not fallen yet only keeps it open.
  static void unpin(DirHandle& h) { h.pins_.fetch_sub(1, std::memory_order_release); }
  static bool is_open(const DirHandle& h) { return bool(h.fd_); }

  // Whether the folder of `h` was removed (a removed folder has no links), as far as its
  // descriptor is open to tell.
  static bool removed(DirHandle& h) {
    std::lock_guard lock(registry().mutex);
    struct stat st;
    return h.fd_ && fstat(h.fd_.get(), &st) == 0 && st.st_nlink == 0;
  }

  // Marks `h` proved at its path in the current path stretch: it was just reached by a walk of
  // its path, or opened by its name beneath a parent proved in the stretch.
  static void proved(DirHandle& h, bool by_parent) {
    const uint64_t stretch = current_path_stretch();
    if (!by_parent || (h.parent_ && h.parent_->proven_in_ == stretch)) h.proven_in_ = stretch;
  }

  // Takes `fd` as the descriptor of `h`, whose own was closed.
  static void reopened(DirHandle& h, Descriptor fd) {
    h.fd_ = std::move(fd);
    opened(h);
  }
};

void release_pins(CallScope& scope) {
  scope.pinned = false;
  CallPins& call = thread_part<CallPins, ThreadPart::kCallPins>(scope);
  for (auto& h : call.pinned) HandleWindow::unpin(*h);
  // The window is asked only when it keeps more than its budget, as shrink would find first.
  if (kept_descriptors_over_budget()) {
    std::lock_guard lock(registry().mutex);
    HandleWindow::shrink(nullptr);
  }
  // Released after the lock: dropping the last reference to a handle takes it again. The
  // list keeps its room for the next call.
  call.pinned.clear();
}

DirHandle::DirHandle(Descriptor fd, std::string_view path, dev_t dev, ino_t ino, bool held,
                     std::shared_ptr<DirHandle> parent, bool reached_by_walk)
    : fd_(std::move(fd)),
      text_(parent ? split_parent(path).name : path),
      path_hash_(hash_of_path(path)),
      dev_(dev),
      ino_(ino),
      held_(held),
      reached_by_walk_(reached_by_walk),
      parent_(std::move(parent)) {
  if (held_) held_alive.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(registry().mutex);
  HandleWindow::opened(*this);
}

DirHandle::~DirHandle() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (held_) {
    held_alive.fetch_sub(1, std::memory_order_relaxed);
    auto [from, to] = r.folders.equal_range(path_hash_);
    for (auto it = from; it != to; ++it) {
      if (it->second.handle != this) continue;
      r.folders.erase(it);
      break;
    }
  }
  HandleWindow::closed(*this);
  fd_.reset();
  // Ancestors that only this handle kept alive go one after another, not by recursion
  // through every level of a deep chain.
  std::shared_ptr<DirHandle> ancestor = std::move(parent_);
  while (ancestor && ancestor.use_count() == 1) {
    std::shared_ptr<DirHandle> next = HandleWindow::take_parent(*ancestor);
    ancestor.reset();
    ancestor = std::move(next);
  }
}

// Proves that the path still leads to this folder, its last component not followed; throws
// "Path/File access error" when it does not. A path too long for one call is opened piece by
// piece, and that descriptor is returned (else an empty one).
Descriptor DirHandle::prove_at_path(const std::string& path) const {
  if (path.size() >= kLongestPathInOnePiece) return reopen_held(path, dev_, ino_, reached_by_walk_);
  struct stat st;
  if ((reached_by_walk_ ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
    fail_not_at_path(errno);
  if (!S_ISDIR(st.st_mode) || st.st_dev != dev_ || st.st_ino != ino_) fail_not_at_path(ESTALE);
  return {};
}

std::string DirHandle::path() const {
  // A folder reached by its whole path (as a walk reaches one) keeps it whole.
  if (!parent_) return text_;
  std::string out;
  if (!path_near_last_spelled(out)) out = spelled_out();
  SpelledPath& last_spelled = last_spelled_here();
  last_spelled.handle = weak_from_this();
  last_spelled.path = out;
  return out;
}

// The path from the last one spelled out when this folder lies a few levels beneath or above
// it.
bool DirHandle::path_near_last_spelled(std::string& out) const {
  const SpelledPath& last_spelled = last_spelled_here();
  const std::shared_ptr<const DirHandle> last = last_spelled.handle.lock();
  if (!last) return false;
  const DirHandle* below[kNearby];
  int count = 0;
  for (const DirHandle* h = this; h && count < kNearby; h = h->parent_.get()) {
    if (h == last.get()) {
      out = last_spelled.path;
      while (count > 0) out = join_path(out, below[--count]->text_);
      return true;
    }
    below[count++] = h;
  }
  size_t cut = 0;
  int steps = 0;
  for (const DirHandle* h = last.get(); h->parent_ && steps < kNearby; ++steps) {
    cut += 1 + h->text_.size();
    h = h->parent_.get();
    if (h != this) continue;
    out = last_spelled.path.substr(0, last_spelled.path.size() - cut);
    if (out.empty()) out = "/";
    return true;
  }
  return false;
}

// Spelled out from the names of the chain, written from the end, without a list of them.
std::string DirHandle::spelled_out() const {
  size_t size = 0;
  const DirHandle* top = this;
  for (; top->parent_; top = top->parent_.get()) size += 1 + top->text_.size();
  const bool from_root = top->text_ == "/";
  size += from_root ? 0 : top->text_.size();
  if (size == 0) return top->text_;
  std::string out(size, '/');
  size_t end = size;
  for (const DirHandle* h = this; h->parent_; h = h->parent_.get()) {
    end -= h->text_.size();
    out.replace(end, h->text_.size(), h->text_);
    --end;  // the separator, already there
  }
  if (!from_root) out.replace(0, top->text_.size(), top->text_);
  return out;
}

bool DirHandle::has_path(std::string_view path) const {
  // The folder whose path was spelled out last, or one near it, compares as a whole.
  if (std::string near; path_near_last_spelled(near)) return near == path;
  const DirHandle* h = this;
  for (; h->parent_; h = h->parent_.get()) {
    const std::string& name = h->text_;
    if (path.size() < name.size() + 1 || !path.ends_with(name) ||
        path[path.size() - name.size() - 1] != '/')
      return false;
    path.remove_suffix(name.size() + 1);
    if (path.empty()) path = "/";  // the parent is the root
  }
  return path == h->text_;
}

int DirHandle::fd() {
  CallPins& call = this_call();
  if (this_call_scope().depth == 0)
    fail(E_UNEXPECTED);  // a descriptor is handed out only for a call
  // Pinned by this call already: no other thread closes it meanwhile, and it was made the
  // most recently used one as it was pinned, so the call asks nothing of the shared window.
  if (call.holds(this)) return fd_.get();
  // Outside a path stretch nothing is proved beyond the call that proved it.
  const uint64_t stretch = current_path_stretch();
  if (stretch != 0) {
    // Proved at its path earlier in this path stretch (by this thread, whose stretch it is),
    // and its descriptor still open: pinned without the shared lock.
    if (proven_in_.load(std::memory_order_relaxed) == stretch)
      if (const int fd = HandleWindow::pin_if_open(*this, call); fd >= 0) return fd;
    std::lock_guard lock(registry().mutex);
    // Proved at its path earlier in this path stretch, and its descriptor still open; or
    // proved now beneath a parent that was.
    if ((proven_in_ == stretch && fd_) || proved_from_parent(stretch))
      return HandleWindow::pin(*this, call);
  }
  // First use in this call: the folder must still be the one its path leads to. A closed
  // descriptor is opened again from the path, which proves it as well. A folder reached by
  // its whole path (as a walk reaches one) keeps it whole, and it is proved by that text.
  std::string spelled;
  const std::string& path = parent_ ? (spelled = this->path()) : text_;
  bool closed;
  {
    std::lock_guard lock(registry().mutex);
    closed = !fd_;
  }
  Descriptor opened =
      closed ? reopen_held(path, dev_, ino_, reached_by_walk_) : prove_at_path(path);
  std::lock_guard lock(registry().mutex);
  proven_in_ = stretch;
  // Closed meanwhile (or at first): it takes the descriptor that proved it, or one opened so.
  // Still open: the one that proved it goes when `opened` does.
  if (!fd_)
    HandleWindow::reopened(
        *this, opened ? std::move(opened) : reopen_held(path, dev_, ino_, reached_by_walk_));
  return HandleWindow::pin(*this, call);
}

// Proves this folder at its path through its parent's descriptor, with the registry's lock held:
// when its parent's path was proved in `stretch`, the parent's path and this folder's name lead
// to this folder if the name, looked up beneath the parent's descriptor without following a
// link, is a folder of this device and inode. Ancestors not yet proved in the stretch are proved
// the same way, down from the nearest one that was and whose descriptor is open, and a closed
// descriptor on the way is reopened beneath its parent's: a chain is proved once per path
// stretch, a level at a time, and never by a walk of its whole path text. False where no proved
// ancestor is near (the path then proves the folder).
bool DirHandle::proved_from_parent(uint64_t stretch) {
  constexpr int kFurthest = 64;  // levels looked up for a proved ancestor
  DirHandle* chain[kFurthest];
  int count = 0;
  DirHandle* proved = this;
  while (proved->proven_in_ != stretch || !proved->fd_) {
    if (!proved->parent_ || count == kFurthest) return false;
    chain[count++] = proved;
    proved = proved->parent_.get();
  }
  for (DirHandle* parent = proved; count > 0; parent = chain[count]) {
    DirHandle& child = *chain[--count];
    if (!parent->fd_) return false;  // closed meanwhile to make room
    if (child.fd_) {
      struct statx st;
      if (statx(parent->fd_.get(), child.text_.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO,
                &st) != 0 ||
          !S_ISDIR(st.stx_mode) || makedev(st.stx_dev_major, st.stx_dev_minor) != child.dev_ ||
          st.stx_ino != child.ino_)
        return false;  // the path proves it, or finds it elsewhere
    } else {
      Descriptor opened(openat(parent->fd_.get(), child.text_.c_str(), kFolderFlags));
      if (!opened || !is_same_folder(opened.get(), child.dev_, child.ino_)) return false;
      HandleWindow::reopened(child, std::move(opened));
    }
    child.proven_in_ = stretch;
  }
  return bool(fd_);
}

// Pins a handle that this call has just found at its place, with no need to look again. One
// whose descriptor was closed meanwhile (another handle took its room) is reopened as fd()
// reopens it.
void pin_found(DirHandle& h) {
  CallPins& call = this_call();
  if (this_call_scope().depth == 0) fail(E_UNEXPECTED);
  // Pinned by this call already: the list is this thread's own, and the pin keeps the
  // descriptor open, so there is nothing to ask of the shared window.
  if (call.holds(&h)) return;
  {
    std::lock_guard lock(registry().mutex);
    if (HandleWindow::is_open(h)) {
      HandleWindow::pin(h, call);
      return;
    }
  }
  h.fd();
}

namespace {

// The folder this thread walked to last, found again by its path while anything holds it.
struct LastWalked {
  std::string path;
  std::weak_ptr<DirHandle> handle;
};
LastWalked& last_walked() {
  return thread_part<LastWalked, ThreadPart::kLastWalked>();
}

}  // namespace

// The folder `parent` reached by a walk, as a handle that the Locations made beneath it share.
// The last one walked on this thread is found again while anything still holds it, as long as
// its path still leads to it (proved as a held folder's is, once per call or path stretch).
std::shared_ptr<DirHandle> walked_folder(std::string_view parent,
                                         const WalkCheckpoint* checkpoint) {
  LastWalked& last = last_walked();
  if (!checkpoint && last.path == parent) {
    if (auto handle = last.handle.lock()) {
      // Its descriptor may have been closed since, and the path may lead elsewhere now: fd()
      // reopens and proves it, and pins it for the call. Otherwise the walk decides.
      try {
        handle->fd();
        return handle;
      } catch (const com::ComError&) {
      }
    }
  }
  WalkedFolder walked = walk_to_folder(parent, checkpoint);
  auto handle = std::make_shared<DirHandle>(std::move(walked.fd), std::string(parent), walked.dev,
                                            walked.ino, false, nullptr, true);
  pin_found(*handle);
  {
    std::lock_guard lock(registry().mutex);
    HandleWindow::proved(*handle, false);
  }
  last.path.assign(parent);
  last.handle = handle;
  return handle;
}

bool walked_folder_alive(std::string_view parent) {
  const LastWalked& last = last_walked();
  return last.path == parent && !last.handle.expired();
}

void check_held_item(const Location& where) {
  const auto held = held_folder_at(where.path());
  if (!held) return;
  struct statx st;
  if (statx(where.dir_fd(), where.at_name(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &st) != 0)
    return;  // gone: the call finds it gone
  if (S_ISDIR(st.stx_mode) && makedev(st.stx_dev_major, st.stx_dev_minor) == held->dev() &&
      st.stx_ino == held->ino())
    return;
  // A held folder that was removed is no longer anywhere: another one may take its path.
  if (!HandleWindow::removed(*held)) fail(CTL_E_PATHFILEACCESSERROR);
}

// The handle already held for `where` when the name still leads to that very folder.
std::shared_ptr<DirHandle> still_held(int parent_fd, const Location& where, std::string_view path) {
  auto existing = held_folder_at(path);
  if (!existing) return nullptr;
  struct statx st;
  if (statx(parent_fd, where.at_name(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &st) != 0 ||
      !S_ISDIR(st.stx_mode) || makedev(st.stx_dev_major, st.stx_dev_minor) != existing->dev() ||
      st.stx_ino != existing->ino())
    return nullptr;
  return existing;
}

std::shared_ptr<DirHandle> hold_folder(const Location& where) {
  int parent_fd = where.dir_fd();
  if (auto fault = Hooks().open_folder_fault) {
    if (int err = fault(parent_fd, where.at_name())) fail_errno(err, ItemKind::kFolder);
  }
  const std::string path = where.path();
  if (auto existing = still_held(parent_fd, where, path)) {
    pin_found(*existing);
    return existing;
  }
  Descriptor fd(openat(parent_fd, where.at_name(), kFolderFlags));
  if (!fd) fail_errno(errno == ELOOP ? ENOTDIR : errno, ItemKind::kFolder);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) fail_errno(errno, ItemKind::kFolder);
  if (const auto kept = kept_identity_over(where.path());
      kept && kept->path == where.path() && (st.st_dev != kept->dev || st.st_ino != kept->ino))
    fail_kept(*kept);                   // not the folder a copy read
  std::shared_ptr<DirHandle> existing;  // released after the lock (its destructor takes it)
  std::vector<std::shared_ptr<const DirHandle>> alive;  // as well
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const size_t hash = hash_of_path(path);
  HeldEntry* slot = r.entry_for(path, hash, alive);
  if (slot) existing = slot->weak.lock();
  if (existing && existing->dev() == st.st_dev && existing->ino() == st.st_ino) {
    pin_found(*existing);
    return existing;
  }
  // Another folder now stands at this path: lookups by path find the new one, and calls
  // through the old one fail, as its path no longer leads to it. What this stretch read
  // beneath the old one no longer answers for the path.
  if (existing) end_all_stretches();
  auto handle =
      std::make_shared<DirHandle>(std::move(fd), path, st.st_dev, st.st_ino, true, where.parent());
  if (slot)
    *slot = {handle.get(), handle};
  else
    r.folders.emplace(hash, HeldEntry{handle.get(), handle});
  HandleWindow::proved(*handle, true);
  pin_found(*handle);
  return handle;
}

std::shared_ptr<DirHandle> held_folder_at(std::string_view path) {
  std::vector<std::shared_ptr<const DirHandle>> alive;  // released after the lock
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  HeldEntry* entry = r.entry_for(path, hash_of_path(path), alive);
  return entry ? entry->weak.lock() : nullptr;
}

bool any_folder_held() {
  return held_alive.load(std::memory_order_relaxed) != 0;
}

size_t held_folder_count() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  size_t n = 0;
  for (auto& [hash, entry] : r.folders)
    if (!entry.weak.expired()) ++n;
  return n;
}

size_t open_handle_count() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.open.size();
}

}  // namespace ostrel::scripting
