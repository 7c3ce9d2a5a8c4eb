// Files for end-to-end fixtures (the hosts' tests), in the kit's temporary folder (scratch.h):
// whole-file reads and writes that throw on failure.
#pragma once

#include <string>

#include "scratch.h"

namespace ostrel::testing {

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);  // without following a final link
void make_folder(const std::string& path);

}  // namespace ostrel::testing
