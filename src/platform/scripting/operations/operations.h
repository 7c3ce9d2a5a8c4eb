// The service's operations on whole items and trees.
#pragma once

#include <cstdint>
#include <string>

#include "items/item_info.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

// The apparent size of every file in the tree, links not followed, walked in parallel.
uint64_t folder_size(const Location& folder);

// Removes a file or link (the link itself). With `force` off a read-only file is refused.
void delete_file(const Location& file, bool force);
// The same for a file whose status the caller has just taken; `read_in_stretch` when that
// status was read in the current stretch, which then stands as the proof that the name leads
// to the file checked (stretch.h), else the name is proved again right before the removal.
void delete_file(const Location& file, const ItemStatus& status, bool force,
                 bool read_in_stretch = false);

// Removes the folder and everything in it; items removed before a failure stay removed.
// "Permission denied" for "/" or a drive's root, and for a tree that holds one ("/" through a
// bind mount, a drive's folder): the walk stops there before it touches anything in it.
void delete_folder(const Location& folder, bool force);
// The same for a folder whose status the caller has just taken. True when the folder was empty
// and went at once: then no path leads elsewhere than before, as nothing was beneath it and
// its descriptors, like its path, now reach nothing.
bool delete_folder(const Location& folder, const ItemStatus& status, bool force);

// Copies the content of `source` (a link is read through) to the file `destination`,
// replacing it atomically.
void copy_file(const Location& source, const std::string& destination, bool overwrite);

// Copies the tree `source` to the folder `destination`, merging into one that exists.
void copy_folder(const Location& source, const std::string& destination, bool overwrite);

}  // namespace ostrel::scripting
