// Where a copy or a move goes: the path its destination text names, and the folder that
// receives it (the parent of that path).
#pragma once

#include <string>
#include <string_view>

#include "calls/descriptor.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

// The path that the item `name` goes to when its destination is written as `destination`: a
// destination ending in a separator is a folder that receives the item under its own name,
// any other names the item's new path. Throws as resolve_path does.
std::string destination_path(std::u16string_view destination, std::string_view name);

// The path of the item `name` inside the folder `folder` (as wildcard matches go, each under
// its own name whether or not the folder's text ends in a separator).
std::string destination_within(std::u16string_view folder, std::string_view name);

// Opens the folder that is to hold `destination`, for creating entries and for fsync: beneath
// the held parent where there is one, else by its path. Throws "Path not found" where that
// folder is missing, and the service's error for any other failure.
Descriptor open_destination_folder(const Location& destination);

}  // namespace ostrel::scripting
