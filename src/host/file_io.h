// Whole-file reads and writes for the host's own files (bag files, extracted resources).
#pragma once

#include <string>
#include <string_view>

namespace ostrel::host {

// The file's bytes; throws std::runtime_error naming the file and the system's reason.
std::string read_whole_file(const std::string& path);

// Writes a new file beside `path`, syncs it and renames it over `path`, so a reader sees the
// old file or the new one, whole, and a failure leaves the old one untouched. An existing
// file's permissions are kept. Throws std::runtime_error naming the file and the reason.
void replace_file(const std::string& path, std::string_view bytes);

}  // namespace ostrel::host
