/*
 * Turns destination text into the full path of the item to be written, and opens that item's
 * parent folder so callers can work relative to one descriptor.
 */
#include "operations/destination_folder.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "calls/errors.h"
#include "paths/paths.h"

namespace ostrel::scripting {

std::string destination_path(std::u16string_view destination, std::string_view name) {
  // Only a trailing separator means "into this folder": without one, an existing folder's path is
  // still taken as the item's own.
  if (ends_with_separator(destination)) return destination_within(destination, name);
  return resolve_path(destination);
}

std::string destination_within(std::u16string_view folder, std::string_view name) {
  return join_path(resolve_path(folder), name);
}

Descriptor open_destination_folder(const Location& destination) {
  int fd;
  if (destination.parent()) {
    // Reopening "." yields a separate descriptor for the caller to own, on the held folder even if
    // its path was renamed.
    fd = openat(destination.parent()->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    std::string parent(split_parent(destination.path()).parent);
    fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  // A missing parent is reported like one that is not a folder.
  if (fd < 0) fail_errno(errno == ENOENT ? ENOTDIR : errno, ItemKind::kFolder);
  return Descriptor(fd);
}

}  // namespace ostrel::scripting
