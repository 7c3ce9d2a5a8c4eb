#include "walks/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "calls/kept_descriptors.h"
#include "ostrel/scripting/test_hooks.h"

namespace ostrel::scripting {

int EntryList::read(int dir_fd) {
  // From the start, whatever an earlier reader of a shared descriptor left behind.
  if (lseek(dir_fd, 0, SEEK_SET) != 0) {
    const int err = errno;
    clear();
    return err;
  }
  return read_fresh(dir_fd);
}

int EntryList::read_fresh(int dir_fd) {
  clear();
  alignas(8) char buffer[64 * 1024];
  for (;;) {
    ssize_t n = getdents64(dir_fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      auto* entry = reinterpret_cast<struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && name[1] == '\0') self_inode_ = entry->d_ino;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      offsets_.push_back(static_cast<uint32_t>(names_.size()));
      names_.append(name, std::strlen(name) + 1);
      types_.push_back(entry->d_type);
      inodes_.push_back(entry->d_ino);
    }
  }
  return 0;
}

void EntryList::clear() {
  names_.clear();
  offsets_.clear();
  types_.clear();
  inodes_.clear();
  self_inode_ = 0;
}

size_t EntryList::bytes_beyond_names() const {
  return offsets_.capacity() * sizeof(uint32_t) + types_.capacity() +
         inodes_.capacity() * sizeof(ino_t) + offsets_.size();
}

unsigned char entry_type(int dir_fd, const char* name) {
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISREG(st.st_mode)) return DT_REG;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  if (S_ISFIFO(st.st_mode)) return DT_FIFO;
  if (S_ISSOCK(st.st_mode)) return DT_SOCK;
  if (S_ISCHR(st.st_mode)) return DT_CHR;
  if (S_ISBLK(st.st_mode)) return DT_BLK;
  return DT_UNKNOWN;
}

void between_entries(const char* walk, int dir_fd, const char* name) {
  if (auto hook = Hooks().between_entries) hook(walk, dir_fd, name);
}

int folder_open_fault(int parent_fd, const char* name) {
  auto hook = Hooks().open_folder_fault;
  return hook ? hook(parent_fd, name) : 0;
}

int open_folder_at(int parent_fd, const char* name) {
  if (int err = folder_open_fault(parent_fd, name)) {
    errno = err;
    return -1;
  }
  return openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_same_folder(int fd, dev_t dev, ino_t ino) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

int reopen_folder(int at_fd, const char* name, dev_t dev, ino_t ino) {
  com::UniqueFd fd(openat(at_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return -1;
  if (is_same_folder(fd.get(), dev, ino)) return fd.release();
  fd.reset();
  errno = ESTALE;
  return -1;
}

DirStack::DirStack(int root_fd, size_t window) : window_(window < 2 ? 2 : window) {
  push_open(root_fd);
}

DirStack::~DirStack() {
  for (auto& frame : frames_)
    if (frame.kept) give_back_kept_descriptor();
}

void DirStack::push_open(int fd) {
  com::UniqueFd owned(fd);
  if (!frames_.empty()) keep_or_close(frames_.back());
  frames_.push_back({std::move(owned)});
  ++open_;
}

// A folder's device and inode are read only when its descriptor is about to close, for the
// check when it is reopened: a walk that never goes deeper than its window reads none.
void DirStack::remember(Frame& frame) {
  struct stat st;
  if (frame.fd && fstat(frame.fd.get(), &st) == 0) frame.dev = st.st_dev, frame.ino = st.st_ino;
}

int DirStack::push(const char* name) {
  int fd = open_folder_at(top(), name);
  if (fd < 0) return errno;
  push_open(fd);
  return 0;
}

// The folder that was the top until now stays open on a share of the budget, within the
// window; else the oldest open one gives its share to it, or it closes.
void DirStack::keep_or_close(Frame& below_top) {
  if (!below_top.fd) return;
  if (open_ > window_ - 1 || !take_kept_descriptor()) {
    if (open_ > 1) {
      close_oldest();
      if (below_top.fd && take_kept_descriptor()) below_top.kept = true;
    }
    if (below_top.fd && !below_top.kept) {
      remember(below_top);
      below_top.fd.reset();
      --open_;
    }
    return;
  }
  below_top.kept = true;
}

void DirStack::close_oldest() {
  while (oldest_open_ < frames_.size() && !frames_[oldest_open_].fd) ++oldest_open_;
  if (oldest_open_ >= frames_.size()) return;
  Frame& oldest = frames_[oldest_open_];
  remember(oldest);
  oldest.fd.reset();
  --open_;
  if (oldest.kept) give_back_kept_descriptor();
  oldest.kept = false;
}

int DirStack::pop() {
  Frame child = std::move(frames_.back());
  frames_.pop_back();
  int err = 0;
  if (!frames_.empty()) {
    Frame& parent = frames_.back();
    if (parent.kept) give_back_kept_descriptor();  // the top again, open whatever the budget
    parent.kept = false;
    if (!parent.fd) {
      // A subfolder moved away while the walk was in it has a ".." that is not its parent.
      com::UniqueFd fd(reopen_folder(child.fd.get(), "..", parent.dev, parent.ino));
      if (!fd) {
        err = errno;
      } else {
        parent.fd = std::move(fd);
        ++open_;
        oldest_open_ = frames_.size() - 1;
      }
    }
  }
  child.fd.reset();
  --open_;
  if (oldest_open_ >= frames_.size() && !frames_.empty()) oldest_open_ = frames_.size() - 1;
  return err;
}

}  // namespace ostrel::scripting
