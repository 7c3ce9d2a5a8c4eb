// Lines of a text file as the host's readers take them: bag files, form blocks, step scripts.
#pragma once

#include <string_view>

namespace ostrel::hostkit {

// Takes the first line off `text` and returns it without its end (LF or CR LF).
std::string_view take_line(std::string_view& text);

}  // namespace ostrel::hostkit
