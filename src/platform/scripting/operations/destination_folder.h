// The folder that receives a copy: the parent of the destination path.
#pragma once

#include "calls/descriptor.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

// Opens the folder that is to hold `destination`, for creating entries and for fsync: beneath
// the held parent where there is one, else by its path. Throws "Path not found" where that
// folder is missing, and the service's error for any other failure.
Descriptor open_destination_folder(const Location& destination);

}  // namespace ostrel::scripting
