// Files for end-to-end fixtures (the hosts' tests), in the kit's temporary folder (scratch.h),
// read and written whole with the kit's helpers (whole_files.h), which throw on failure.
#pragma once

#include <string>

#include "scratch.h"
#include "whole_files.h"

namespace ostrel::testing {

bool exists(const std::string& path);  // without following a final link
void make_folder(const std::string& path);

}  // namespace ostrel::testing
