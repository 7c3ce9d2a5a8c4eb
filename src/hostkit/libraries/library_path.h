// Library paths as the host hands them to the loader and the registry.
#pragma once

#include <string>

namespace ostrel::hostkit {

// The path made absolute against the working directory, with "." components and repeated
// separators dropped. Symbolic links are kept as named: the registry records the name the user
// gave, so a link that is later pointed elsewhere is followed then. ".." is kept too, since
// resolving it by text would be wrong across a link.
std::string absolute_library_path(const std::string& path);

}  // namespace ostrel::hostkit
