// The place that every operation of the service takes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ostrel::scripting {

class DirHandle;

// Where an item is: beneath an open parent folder (keeping only its name, the parent holds
// the rest of its path), or by its absolute path.
class Location {
 public:
  Location() = default;
  // `path` is absolute; with a `parent`, the parent's path and one name more.
  Location(std::shared_ptr<DirHandle> parent, std::string_view path);
  // The item `name` of the folder `parent`.
  static Location beneath(std::shared_ptr<DirHandle> parent, std::string_view name);

  // The directory descriptor and name for *at() calls.
  int dir_fd() const;
  const char* at_name() const { return text_.c_str(); }

  std::string path() const;
  std::string_view name() const;
  const std::shared_ptr<DirHandle>& parent() const { return parent_; }
  bool operator==(const Location& other) const {
    return parent_ == other.parent_ && text_ == other.text_;
  }

 private:
  std::shared_ptr<DirHandle> parent_;
  std::string text_;  // the name beneath parent_, or the absolute path without one
};

}  // namespace ostrel::scripting
