// The folders the service never clears, deletes or moves: "/" and the root of every mapped
// drive, known by device and inode, so no name that reaches one ("C:\", "C:..", "//", a bind
// mount) passes for another folder.
#pragma once

#include <sys/stat.h>

namespace ostrel::scripting {

// Whether the folder whose status is `st` is "/" or a mapped drive's root, as the drive table
// stands now. A drive whose directory is missing has no root to compare with.
bool is_root_folder(const struct statx& st);

// Fails with "Permission denied" for such a folder.
void refuse_root_folder(const struct statx& st);

}  // namespace ostrel::scripting
