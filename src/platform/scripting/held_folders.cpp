#include "held_folders.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "errors.h"
#include "ostrel/scripting/file_system_object.h"
#include "paths.h"

namespace ostrel::scripting {
namespace {

// Paths beyond this go to the kernel in pieces, each below its limit.
constexpr size_t kLongestPathInOnePiece = PATH_MAX - 256;
// Descriptors that folder handles keep open at most, all of them together.
constexpr size_t kOpenHandles = 32;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Registry {
  // Recursive: dropping the last reference to a handle inside a locked region runs its
  // destructor, which takes the lock again.
  std::recursive_mutex mutex;
  std::map<std::string, std::weak_ptr<DirHandle>, std::less<>> folders;
  std::list<DirHandle*> open;  // most recently used first
};

Registry& registry() {
  static Registry* instance = new Registry;  // lives until exit, after every holder
  return *instance;
}

std::shared_ptr<DirHandle> find_held(std::string_view path) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.folders.find(path);
  if (it == r.folders.end()) return nullptr;
  return it->second.lock();
}

bool same_folder(int fd, dev_t dev, ino_t ino) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// Opens the folder `abs` (following links, as the system does in the earlier components of
// a path) piece by piece, so that no single call sees more than the kernel accepts.
int open_long_folder_fd(const std::string& abs) {
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t pos = 1;
  while (pos < abs.size()) {
    size_t end = pos + kLongestPathInOnePiece;
    if (end >= abs.size()) {
      end = abs.size();
    } else {
      end = abs.rfind('/', end);
      if (end == std::string::npos || end <= pos) {
        close(fd);
        errno = ENAMETOOLONG;  // a single name longer than any file system takes
        return -1;
      }
    }
    std::string piece = abs.substr(pos, end - pos);
    int next = openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = errno;
    close(fd);
    if (next < 0) {
      errno = err;
      return -1;
    }
    fd = next;
    pos = end + 1;
  }
  return fd;
}

int open_by_path(const std::string& abs) {
  if (abs.size() < kLongestPathInOnePiece) return open(abs.c_str(), kFolderFlags);
  return open_long_folder_fd(abs);
}

}  // namespace

// The window of open handle descriptors; every call holds the registry's lock.
class HandleWindow {
 public:
  static void opened(DirHandle& h) {
    auto& open = registry().open;
    open.push_front(&h);
    h.window_slot_ = new std::list<DirHandle*>::iterator(open.begin());
    shrink(&h);
  }
  static void set_last_child(DirHandle& parent, const std::shared_ptr<DirHandle>& child) {
    parent.last_child_ = child;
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
    registry().open.erase(*slot);
    delete slot;
    h.window_slot_ = nullptr;
  }
  // Closes the least recently used descriptors beyond the window, never `keep`'s.
  static void shrink(DirHandle* keep) {
    auto& open = registry().open;
    while (open.size() > kOpenHandles) {
      DirHandle* victim = open.back();
      if (victim == keep) break;
      close(victim->fd_);
      victim->fd_ = -1;
      closed(*victim);
    }
  }

  // Reopens `h`, whose descriptor is closed; returns the descriptor or -1 with errno.
  static int reopen(DirHandle& h) {
    // Through ".." of the subfolder last held beneath it, when that is still open.
    if (auto child = h.last_child_.lock(); child && child->fd_ >= 0) {
      int fd = openat(child->fd_, "..", kFolderFlags);
      if (fd >= 0 && same_folder(fd, h.dev_, h.ino_)) return adopt(h, fd);
      if (fd >= 0) close(fd);
    }
    // Else beneath the nearest open ancestor, one level at a time downwards.
    std::vector<DirHandle*> chain{&h};
    while (chain.back()->parent_ && chain.back()->parent_->fd_ < 0)
      chain.push_back(chain.back()->parent_.get());
    DirHandle* top = chain.back();
    int fd;
    if (top->parent_) {
      fd = openat(top->parent_->fd_, name_of(*top), kFolderFlags);
    } else {
      fd = open_by_path(top->path_);
    }
    for (size_t i = chain.size(); i-- > 0;) {
      DirHandle* step = chain[i];
      if (i + 1 < chain.size()) {
        int parent_fd = chain[i + 1]->fd_;
        fd = parent_fd >= 0 ? openat(parent_fd, name_of(*step), kFolderFlags) : -1;
      }
      if (fd < 0) return -1;
      if (!same_folder(fd, step->dev_, step->ino_)) {
        close(fd);
        errno = ESTALE;
        return -1;
      }
      adopt(*step, fd);
    }
    return h.fd_;
  }

 private:
  static int adopt(DirHandle& h, int fd) {
    h.fd_ = fd;
    opened(h);
    return fd;
  }
  static const char* name_of(const DirHandle& h) {
    return h.path_.c_str() + (split_parent(h.path_).name.data() - h.path_.data());
  }
};

DirHandle::DirHandle(int fd, std::string path, dev_t dev, ino_t ino, bool held,
                     std::shared_ptr<DirHandle> parent)
    : fd_(fd),
      path_(std::move(path)),
      dev_(dev),
      ino_(ino),
      held_(held),
      parent_(std::move(parent)) {
  std::lock_guard lock(registry().mutex);
  HandleWindow::opened(*this);
}

DirHandle::~DirHandle() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (held_) {
    auto it = r.folders.find(path_);
    if (it != r.folders.end() && it->second.expired()) r.folders.erase(it);
  }
  HandleWindow::closed(*this);
  if (fd_ >= 0) close(fd_);
  // Ancestors that only this handle kept alive go one after another, not by recursion
  // through every level of a deep chain.
  std::shared_ptr<DirHandle> ancestor = std::move(parent_);
  while (ancestor && ancestor.use_count() == 1) {
    std::shared_ptr<DirHandle> next = HandleWindow::take_parent(*ancestor);
    ancestor.reset();
    ancestor = std::move(next);
  }
}

int DirHandle::fd() {
  std::lock_guard lock(registry().mutex);
  if (fd_ >= 0) {
    HandleWindow::touch(*this);
    return fd_;
  }
  if (HandleWindow::reopen(*this) < 0) {
    // Gone, or replaced by another folder: nothing beneath it is reached by path instead.
    fail_errno(
        errno == ENOENT || errno == ESTALE || errno == ELOOP || errno == ENOTDIR ? EIO : errno,
        ItemKind::kFolder);
  }
  return fd_;
}

Location::Location(std::shared_ptr<DirHandle> parent, std::string path)
    : parent_(std::move(parent)),
      path_(std::move(path)),
      name_offset_(split_parent(path_).name.data() - path_.data()) {}

int Location::dir_fd() const {
  return parent_ ? parent_->fd() : AT_FDCWD;
}

const char* Location::at_name() const {
  return parent_ ? path_.c_str() + name_offset_ : path_.c_str();
}

std::string_view Location::name() const {
  return std::string_view(path_).substr(name_offset_);
}

Location locate(std::string abs) {
  if (abs == "/") return Location(nullptr, std::move(abs));
  const std::string_view parent = split_parent(abs).parent;
  if (auto held = find_held(parent)) return Location(std::move(held), std::move(abs));
  if (abs.size() >= kLongestPathInOnePiece) {
    int fd = open_long_folder_fd(std::string(parent));
    if (fd < 0) fail_errno(errno, ItemKind::kFolder);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      close(fd);
      fail_errno(err, ItemKind::kFolder);
    }
    auto handle =
        std::make_shared<DirHandle>(fd, std::string(parent), st.st_dev, st.st_ino, false, nullptr);
    return Location(std::move(handle), std::move(abs));
  }
  return Location(nullptr, std::move(abs));
}

// The handle already held for `where` when the name still leads to that very folder.
std::shared_ptr<DirHandle> still_held(int parent_fd, const Location& where) {
  auto existing = find_held(where.path());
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
  if (auto existing = still_held(parent_fd, where)) return existing;
  int fd = openat(parent_fd, where.at_name(), kFolderFlags);
  if (fd < 0) fail_errno(errno == ELOOP ? ENOTDIR : errno, ItemKind::kFolder);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    fail_errno(err, ItemKind::kFolder);
  }
  std::shared_ptr<DirHandle> existing;  // released after the lock (its destructor takes it)
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.folders[where.path()];
  existing = slot.lock();
  if (existing && existing->dev() == st.st_dev && existing->ino() == st.st_ino) {
    close(fd);
    return existing;
  }
  // Another folder now stands at this path: the old one stays valid for its own holders,
  // but lookups by path find the new one.
  auto handle =
      std::make_shared<DirHandle>(fd, where.path(), st.st_dev, st.st_ino, true, where.parent());
  if (where.parent()) HandleWindow::set_last_child(*where.parent(), handle);
  slot = handle;
  return handle;
}

size_t held_folder_count() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  size_t n = 0;
  for (auto& [path, weak] : r.folders)
    if (!weak.expired()) ++n;
  return n;
}

size_t open_handle_count() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.open.size();
}

}  // namespace ostrel::scripting
