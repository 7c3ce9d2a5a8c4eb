/*
 * Names an item either by a folder handle and one name beneath it, or by a whole path with no
 * handle, and turns both forms back into a path, a name and a base descriptor.
 */
#include "paths/location.h"

#include <fcntl.h>

#include <utility>

#include "paths/held_folders.h"
#include "paths/paths.h"

namespace ostrel::scripting {

// The initialiser of text_ tests parent_, since the parameter has been moved from.
Location::Location(std::shared_ptr<DirHandle> parent, std::string_view path)
    : parent_(std::move(parent)), text_(parent_ ? split_parent(path).name : path) {}

Location Location::beneath(std::shared_ptr<DirHandle> parent, std::string_view name) {
  Location where;
  where.parent_ = std::move(parent);
  where.text_ = name;
  return where;
}

int Location::dir_fd() const {
  return parent_ ? parent_->fd() : AT_FDCWD;
}

std::string Location::path() const {
  return parent_ ? join_path(parent_->path(), text_) : text_;
}

std::string_view Location::name() const {
  return parent_ ? std::string_view(text_) : split_parent(text_).name;
}

}  // namespace ostrel::scripting
