// Whole-file reads and writes for the host's own files (bag files, extracted resources).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel/com/unique_fd.h"

namespace ostrel::hostkit {

// A file that holds more than its reader takes; what() is "PATH: larger than N bytes".
class FileTooLarge : public std::runtime_error {
 public:
  FileTooLarge(const std::string& path, size_t limit);
};

// The file's bytes; throws std::runtime_error naming the file and the system's reason. A
// reader given a `limit` never holds more than that and one byte: a regular file larger than
// the limit is refused before it is read, and any other (a pipe, a device) when it has given
// one byte more; both throw FileTooLarge.
std::string read_whole_file(const std::string& path, size_t limit = std::string::npos);

// The same for a file that must be a regular file (a bag, a library): it is opened without
// waiting, so a FIFO does not block the open until a writer comes, and anything else than a
// regular file is refused, with what it is, before a byte is read.
std::string read_regular_file(const std::string& path, size_t limit);
// The regular file at `path`, opened for reading as read_regular_file opens it; otherwise
// nothing, and `why` says why (without the path).
com::UniqueFd open_regular_file(const std::string& path, std::string* why);

// A name that a file may be written to, checked before the work that produces the file. What
// may stand at the name is nothing or a regular file; a link to a regular file is followed
// once, here, and the file it leads to is the one replaced. The folder is held open from the
// check on, so the replacement lands where the check looked, whatever happens to the path
// meanwhile.
class FileToReplace {
 public:
  // A name refused by the check; what() says why, without the name.
  class Refused : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Throws Refused: the folder is missing or not writable, or the name holds something else
  // than a regular file (a folder, a FIFO, a device, a socket, a link to one of those or to
  // nothing).
  static FileToReplace check(const std::string& path);

  FileToReplace(FileToReplace&& other) noexcept = default;
  FileToReplace& operator=(FileToReplace&& other) noexcept = default;

  // Writes a new file in the folder, syncs it and renames it over the name, so a reader sees
  // the old file or the new one, whole, and a failure leaves the old one untouched. The
  // permissions of a regular file found there are kept. The name itself is never followed:
  // whatever stands there now is replaced, not written into. Throws std::runtime_error naming
  // the file and the reason.
  void replace(std::string_view bytes) const;

  // The bytes of the regular file that stands at the name now, read beneath the held folder
  // without following a link; nullopt when nothing stands there. Throws FileTooLarge past
  // `limit`, and std::runtime_error naming the file for anything else there or a failed read.
  std::optional<std::string> current_bytes(size_t limit) const;

  // The path as it was given.
  const std::string& path() const { return path_; }

 private:
  FileToReplace(std::string path, com::UniqueFd folder, std::string name)
      : path_(std::move(path)), folder_(std::move(folder)), name_(std::move(name)) {}
  static FileToReplace check_link(const std::string& path);
  mode_t mode_to_keep() const;
  int create_temporary(std::string* temporary) const;

  std::string path_;
  com::UniqueFd folder_;  // O_PATH descriptor of the folder that holds the file
  std::string name_;      // the file's name in that folder
};

}  // namespace ostrel::hostkit
