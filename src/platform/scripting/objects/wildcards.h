// Wildcards in the last component of the source of the scripts' CopyFile, CopyFolder,
// MoveFile, MoveFolder, DeleteFile and DeleteFolder: "*" matches any run of characters (the
// empty one too) and "?" one character; nothing else is special ("[" and "." included), and
// names compare case-sensitively, as the file system compares them. No other member, and no
// call of the control, expands them.
#pragma once

#include <string_view>
#include <vector>

#include "items/item_info.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

// Whether the last component of `text` holds "*" or "?".
bool has_wildcards(std::u16string_view text);

// Whether `name` matches `pattern` as a whole; characters are code points (a surrogate pair
// is one, an escaped byte of a name that is not UTF-8 is one).
bool wildcard_match(std::u16string_view pattern, std::u16string_view name);

// One item that a pattern matched, with the status that proved it to be the entry listed.
struct WildcardMatch {
  Location where;
  ItemStatus status;
};

// The files (regular files and links) or folders of the folder that `text` leads to whose
// names match its last component, in the folder's order, listed once. Each is proved by
// device and inode to be the entry listed before it is handed out ("Path/File access error"
// for one that was replaced since). No match: "File not found" for files, "Path not found"
// for folders.
std::vector<WildcardMatch> expand_wildcards(std::u16string_view text, ItemKind kind);

}  // namespace ostrel::scripting
