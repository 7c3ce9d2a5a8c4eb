// Copying one regular file's content, mode, times and stored flags, or one link.
//
// A file is never written under its own name: a copy cut short (a full disk, a killed
// process) leaves the old file or none there, never a part. A new file is written as an
// unnamed file of the destination folder (O_TMPFILE) and linked under its name once it is
// whole: one change to the folder per file. Where the file system has no unnamed files, and
// wherever an existing file is replaced, it is written under a temporary name and renamed
// into place. A small file's content is read and written; a larger one's is shared with the
// source where the file system can (FICLONE), else copied in the kernel, else read and
// written. The copy holds the size the source had when it was opened, however the source
// grows meanwhile, and a source with holes keeps them: only its data is copied.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace ostrel::scripting {

// The temporary names of one copy: one random seed, drawn once, mixed with a count, so a
// copy of many files draws randomness once and its names still cannot be foretold.
class TemporaryNames {
 public:
  TemporaryNames();
  std::string next();  // ".ostrel-copy-" and 16 hex digits

 private:
  uint64_t seed_;
  std::atomic<uint64_t> count_{0};
};

// What one copy learns about its destination's file system as it goes, shared by its
// workers: each refusal is met once rather than once per file.
class CopySession {
 public:
  CopySession();
  CopySession(const CopySession&) = delete;
  CopySession& operator=(const CopySession&) = delete;

  TemporaryNames& names() { return names_; }
  // An unnamed file in `dir_fd` to write a new file into, or -1 where the file system has
  // none (or it could not be linked later). Throws for any other failure.
  int open_unnamed(int dir_fd);
  // Gives the written unnamed file `fd` the name `name` in `dir_fd`; refuses an existing
  // name ("File already exists"). Throws the service's error.
  void link_unnamed(int fd, int dir_fd, const char* name);
  // Makes `out` share the content of `in`; false where it cannot (the caller copies).
  bool clone(int in, int out);

 private:
  TemporaryNames names_;
  std::atomic<bool> unnamed_files_;             // the /proc link to an unnamed file is there
  std::atomic<bool> link_by_descriptor_{true};  // linkat(AT_EMPTY_PATH) is allowed
  std::atomic<bool> clones_{true};
};

struct CopyTarget {
  int dir_fd;
  const char* name;
  // The entry under `name` that was checked and may be replaced, or null when there was
  // none: a new file is taken only while the name is still free. The rename over a checked
  // entry goes ahead only while the name still leads to it (by device and inode); else the
  // copy fails with "Path/File access error" and leaves the entry there.
  const struct stat* replaces;
  bool sync;  // fsync the file and its folder before returning
};

// Copies the open regular file `source` (its status `st`) to `target`. Throws the service's
// error; on failure nothing new is left behind.
void copy_regular_file(int source, const struct stat& st, const CopyTarget& target,
                       CopySession& session);

// Copies the link open as `source` (an O_PATH descriptor of the link itself, status `st`)
// to `target`, with the link's times. Throws the service's error.
void copy_link(int source, const struct stat& st, const CopyTarget& target, CopySession& session);

}  // namespace ostrel::scripting
