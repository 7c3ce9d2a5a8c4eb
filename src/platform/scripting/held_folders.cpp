#include "held_folders.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "errors.h"
#include "ostrel/scripting/file_system_object.h"
#include "paths.h"

namespace ostrel::scripting {
namespace {

// Paths beyond this go to the kernel in pieces, each below its limit.
constexpr size_t kLongestPathInOnePiece = PATH_MAX - 256;

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<DirHandle>, std::less<>> folders;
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

// Opens the folder `abs` (following links, as the system does in the earlier components of
// a path) piece by piece, so that no single call sees more than the kernel accepts.
std::shared_ptr<DirHandle> open_long_folder(const std::string& abs) {
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail_errno(errno, ItemKind::kFolder);
  size_t pos = 1;
  while (pos < abs.size()) {
    size_t end = pos + kLongestPathInOnePiece;
    if (end >= abs.size()) {
      end = abs.size();
    } else {
      end = abs.rfind('/', end);
      if (end == std::string::npos || end <= pos) {
        close(fd);
        fail(CTL_E_BADFILENAMEORNUMBER);  // a single name longer than any file system takes
      }
    }
    std::string piece = abs.substr(pos, end - pos);
    int next = openat(fd, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int err = errno;
    close(fd);
    if (next < 0) fail_errno(err, ItemKind::kFolder);
    fd = next;
    pos = end + 1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    fail_errno(err, ItemKind::kFolder);
  }
  return std::make_shared<DirHandle>(fd, abs, st.st_dev, st.st_ino, false);
}

}  // namespace

DirHandle::~DirHandle() {
  if (held_) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.folders.find(path_);
    if (it != r.folders.end() && it->second.expired()) r.folders.erase(it);
  }
  if (fd_ >= 0) close(fd_);
}

Location::Location(std::shared_ptr<DirHandle> parent, std::string path)
    : parent_(std::move(parent)), path_(std::move(path)) {
  if (parent_) name_offset_ = split_parent(path_).name.data() - path_.data();
}

int Location::dir_fd() const {
  return parent_ ? parent_->fd() : AT_FDCWD;
}

const char* Location::at_name() const {
  return path_.c_str() + name_offset_;
}

std::string_view Location::name() const {
  return split_parent(path_).name;
}

Location locate(std::string abs) {
  if (abs == "/") return Location(nullptr, std::move(abs));
  std::string_view parent = split_parent(abs).parent;
  if (auto held = find_held(parent)) return Location(std::move(held), std::move(abs));
  if (abs.size() >= kLongestPathInOnePiece) {
    auto handle = open_long_folder(std::string(parent));
    return Location(std::move(handle), std::move(abs));
  }
  return Location(nullptr, std::move(abs));
}

std::shared_ptr<DirHandle> hold_folder(const Location& where) {
  if (auto fault = Hooks().open_folder_fault) {
    if (int err = fault(where.dir_fd(), where.at_name())) fail_errno(err, ItemKind::kFolder);
  }
  int fd = openat(where.dir_fd(), where.at_name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail_errno(errno == ELOOP ? ENOTDIR : errno, ItemKind::kFolder);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    fail_errno(err, ItemKind::kFolder);
  }
  std::shared_ptr<DirHandle> existing;  // released after the lock, its destructor takes it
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
  auto handle = std::make_shared<DirHandle>(fd, where.path(), st.st_dev, st.st_ino, true);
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

}  // namespace ostrel::scripting
