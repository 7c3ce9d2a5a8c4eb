// Moves and renames of the scripts' members.
//
// An item is moved by one rename where source and destination share a file system: the
// item's name is proved to lead to the item checked (device and inode) right before it, and
// an existing destination is never replaced ("File already exists"). Across file systems the
// item is copied whole and synced with the service's copy rules, then the source (proved
// again) removed: a move cut short leaves the source in place.
#pragma once

#include <string>
#include <string_view>

#include "items/item_info.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

// `from` is the file (a regular file or a link) or folder whose status is `status`.
void move_file(const Location& from, const ItemStatus& status, const std::string& destination);
void move_folder(const Location& from, const ItemStatus& status, const std::string& destination);

// Gives the item at `where` the name `name` in its own folder; returns its new place. A name
// holding a separator or a NUL, or "." or "..", is refused with "Bad file name or number".
Location rename_item(const Location& where, ItemKind kind, std::u16string_view name);

}  // namespace ostrel::scripting
