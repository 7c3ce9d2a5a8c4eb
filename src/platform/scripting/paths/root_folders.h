// The folders the service never clears, deletes or moves: "/" and the root of every mapped
// drive, known by device and inode, so no name that reaches one ("C:\", "C:..", "//", a bind
// mount) passes for another folder.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <vector>

namespace ostrel::scripting {

struct FolderIdentity {
  uint64_t ino;
  uint32_t dev_major, dev_minor;
};

// Whether the folder whose status is `st` is "/" or a mapped drive's root, as the drive table
// stands now. A drive whose directory is missing has no root to compare with.
bool is_root_folder(const struct statx& st);

// Fails with "Permission denied" for such a folder.
void refuse_root_folder(const struct statx& st);

// The same roots, as the calling thread sees them when made, for a walk whose workers ask
// about every folder they enter: a drive's root inside a tree is never emptied. Safe to ask
// from several threads.
class RootFolders {
 public:
  RootFolders();
  bool contains(const struct statx& st) const;

 private:
  std::vector<FolderIdentity> roots_;
};

}  // namespace ostrel::scripting
