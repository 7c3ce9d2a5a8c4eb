// The file version of a library's version record (resource VERSION 1), read from the file
// without loading it, as `ostrel resources` reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::scripting {

// "10.0.0.0" from the record's fixed part; nullopt when the bytes hold none.
std::optional<std::string> file_version_of_record(const uint8_t* data, size_t size);

// The version of the library open as `fd` (a regular file), or "" for a file without a record.
std::string file_version_of(int fd);

}  // namespace ostrel::scripting
