// The file behind a text stream: opened once, checked through its descriptor, and put in place
// by finish() (the stream's Close).
//
// Reading follows a link in the last component; writing and appending never do (70). A FIFO,
// socket or device is refused with 52 and never opened for reading or writing, so it cannot
// block. A file written anew goes to an unnamed file of its folder (O_TMPFILE; a temporary
// name where the file system has no unnamed files), which finish() syncs and links under the
// name, or under a temporary name renamed over the file it replaces, so that a reader or a
// crash sees the old content or the new, never a part. The replacement keeps the old file's
// mode, owner, group and stored flags; where it could not (the file has several links, its
// owner or group cannot be given to another file, the folder takes no new entries), the file
// is truncated and written in place instead. Appending is in place. finish() syncs the file.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "calls/descriptor.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

class StreamFile {
 public:
  // `create`: a missing file is made empty (else 53).
  static std::unique_ptr<StreamFile> for_reading(const Location& where, bool create);
  // `create`: a missing file is made (else 53); `replace`: an existing one is replaced (else
  // 58). A read-only file is refused with 70, a folder at the name too.
  static std::unique_ptr<StreamFile> for_writing(const Location& where, bool create, bool replace);
  // `create` as above. `readable`: the file is opened for reading too, so that its first
  // bytes can be looked at (first_bytes).
  static std::unique_ptr<StreamFile> for_appending(const Location& where, bool create,
                                                   bool readable);
  // Descriptor 0, 1 or 2 of the process, which finish() leaves open.
  static std::unique_ptr<StreamFile> standard(int fd);

  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;
  ~StreamFile();  // without finish(): a replacement is dropped, the old file stays

  int fd() const { return fd_; }
  // The file's size when it was opened (0 for one written anew).
  off_t size_at_open() const { return size_at_open_; }
  // Up to `n` bytes from the start of a file opened readable; fewer for a shorter one.
  std::string first_bytes(size_t n) const;
  // Syncs the file and, for one written anew, puts it in place. Throws the service's error.
  void finish();

 private:
  enum class Kind { kStandard, kRead, kInPlace, kNew, kReplacement };
  StreamFile() = default;
  void put_in_place();

  Kind kind_ = Kind::kRead;
  Descriptor owned_;
  int fd_ = -1;
  off_t size_at_open_ = 0;
  Descriptor folder_;        // written anew: the folder that gets the name
  std::string name_;         // and the name
  std::string temporary_;    // a named temporary file, removed unless it was renamed
  struct stat replaced_ {};  // kReplacement: the file that the name led to when checked
};

}  // namespace ostrel::scripting
