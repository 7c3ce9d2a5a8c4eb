// Descriptor-relative, depth-first walks of a folder tree, as fts walks for coreutils. The
// pieces every walk of the service is built from; which walk serves which member, and why,
// is told at the head of parallel_walk.h.
//
// Every step is an *at() call beneath an open folder; a link inside the tree is never
// followed (subfolders are opened with O_NOFOLLOW, and a subfolder that turned into a link
// since it was listed is handed back as a link). Only a window of the deepest folders stays
// open, drawn from the service's one budget of kept descriptors (kept_descriptors.h): an
// ancestor whose descriptor was closed is reopened through ".." and checked by device and
// inode (reopen_folder, the one way the service reopens a folder it let go), so depth costs
// neither descriptors nor path length.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/com/unique_fd.h"
#include "ostrel/scripting/test_hooks.h"

namespace ostrel::scripting {

// The entries of one folder, names kept together in one arena, each with the type and the
// inode number that the listing gave.
class EntryList {
 public:
  // Reads every entry but "." and ".."; returns 0 or the errno.
  int read(int dir_fd);
  // The same for a descriptor that its caller has just opened and nobody has read from, so
  // it is at the start already and needs no seek there.
  int read_fresh(int dir_fd);

  size_t size() const { return offsets_.size(); }
  const char* name(size_t i) const { return names_.data() + offsets_[i]; }
  unsigned char type(size_t i) const { return types_[i]; }  // DT_*, DT_UNKNOWN possible
  void set_type(size_t i, unsigned char type) { types_[i] = type; }
  ino_t inode(size_t i) const { return inodes_[i]; }
  // The inode number listed for "." (0 when it was not listed). Where it differs from the
  // folder's own, the listing's inode numbers are not those that the items report (an
  // overlay file system that keeps its layers apart does that for folders).
  ino_t self_inode() const { return self_inode_; }
  void clear();
  size_t bytes_beyond_names() const;

  // Keeps the entries for which keep(name, type) is true, in order, and gives back the
  // memory of the others.
  template <class Keep>
  void keep_if(Keep&& keep) {
    size_t kept = 0;
    size_t write = 0;
    for (size_t i = 0; i < offsets_.size(); ++i) {
      const char* entry = names_.data() + offsets_[i];
      size_t length = std::char_traits<char>::length(entry) + 1;
      if (!keep(entry, types_[i])) continue;
      std::memmove(names_.data() + write, entry, length);
      offsets_[kept] = static_cast<uint32_t>(write);
      types_[kept] = types_[i];
      inodes_[kept] = inodes_[i];
      write += length;
      ++kept;
    }
    names_.resize(write);
    names_.shrink_to_fit();
    offsets_.resize(kept);
    offsets_.shrink_to_fit();
    types_.resize(kept);
    types_.shrink_to_fit();
    inodes_.resize(kept);
    inodes_.shrink_to_fit();
  }

 private:
  std::string names_;  // NUL-terminated names, one after another
  std::vector<uint32_t> offsets_;
  std::vector<unsigned char> types_;
  std::vector<ino_t> inodes_;
  ino_t self_inode_ = 0;
};

// The d_type of `name` beneath `dir_fd` by fstatat (links not followed); DT_UNKNOWN when
// it is gone.
unsigned char entry_type(int dir_fd, const char* name);

// Reopens the folder `name` beneath `at_fd` (".." beneath a child; a whole path beneath
// AT_FDCWD), never through a link in its last component, and checks that it is still the
// folder of device `dev` and inode `ino`. Returns the descriptor, or -1 with errno (ESTALE
// for another folder); the walks' callers take errno values.
int reopen_folder(int at_fd, const char* name, dev_t dev, ino_t ino);
// Whether `fd` is open on the folder of device `dev` and inode `ino`.
bool is_same_folder(int fd, dev_t dev, ino_t ino);

// The open folders of a walk, deepest last.
class DirStack {
 public:
  // Takes the descriptor. The top folder always stays open; of the folders above it, at most
  // `window` - 1 of the deepest, as far as the budget of kept descriptors allows.
  explicit DirStack(int root_fd, size_t window = 24);
  DirStack(const DirStack&) = delete;
  DirStack& operator=(const DirStack&) = delete;
  ~DirStack();

  int top() const { return frames_.back().fd.get(); }
  size_t depth() const { return frames_.size(); }
  // Opens the subfolder `name` of the top and makes it the top; returns 0 or the errno
  // (ELOOP or ENOTDIR: it is not a folder, or no longer).
  int push(const char* name);
  // Makes an already open folder descriptor the new top (takes it).
  void push_open(int fd);
  // Closes the top; its parent becomes the top again. Returns 0, or the errno when the
  // parent could not be reopened or is no longer the same folder.
  int pop();

 private:
  struct Frame {
    com::UniqueFd fd;  // none while closed, to be reopened through ".." of the folder below
    dev_t dev = 0;     // device and inode, read as the descriptor closes
    ino_t ino = 0;
    bool kept = false;  // open below the top, on a share of the budget
  };
  static void remember(Frame& frame);
  void keep_or_close(Frame& below_top);
  void close_oldest();
  std::vector<Frame> frames_;
  size_t window_;
  size_t open_ = 0;
  size_t oldest_open_ = 0;
};

// Calls Hooks().between_entries when set.
void between_entries(const char* walk, int dir_fd, const char* name);
// Calls Hooks().open_folder_fault when set; 0 or the errno to fail the open with.
int folder_open_fault(int parent_fd, const char* name);

// Opens a folder for reading its entries, never through a link; -1 with errno on failure.
int open_folder_at(int parent_fd, const char* name);

}  // namespace ostrel::scripting
