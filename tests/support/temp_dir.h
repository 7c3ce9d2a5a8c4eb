// The kit's temporary folder (scratch.h) with the makers of one test's file fixtures in it:
// removed with everything in it when the fixture goes; nothing outside it is ever touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scratch.h"
#include "whole_files.h"

namespace ostrel::testing {

class TempDir : public ScratchFolder {
 public:
  TempDir() : ScratchFolder("ostrel-test-") {}  // throws when the folder cannot be made

  // `relative` inside the folder ("a/b.txt"); the folder itself for "".
  std::string at(std::string_view relative) const;

  // Makes a file (and any missing parent folders) with `content`; returns its path. Throws
  // (write_file) when it cannot be written.
  std::string file(std::string_view relative, std::string_view content = {});
  // Makes a folder and its missing parents; returns its path.
  std::string folder(std::string_view relative);
  // Makes a symbolic link `relative` pointing at `target` (taken literally); returns its path.
  std::string symlink(std::string_view target, std::string_view relative);
  // Stores DOS attribute flags as the service does (user.DOSATTRIB, hex text such as
  // "0x22"). Returns false when the file system keeps no user extended attributes.
  bool set_stored_flags(std::string_view relative, uint32_t flags);
  // Clears (read_only) or sets the owner's write bit. Tests run as root, so this says what
  // the service must enforce; the kernel would let root write anyway.
  void set_read_only(std::string_view relative, bool read_only);

  bool exists(std::string_view relative) const;  // without following a final link
  // Every byte of the file `relative`; throws (read_file) when it cannot be read.
  std::string read(std::string_view relative) const;
};

// Maps drive C: (or another letter) to a folder for the scope, so "C:\Data" names
// <folder>/Data: sets OSTREL_DRIVES.
class DriveMap {
 public:
  explicit DriveMap(const std::string& folder, char letter = 'C');

 private:
  ScopedEnv env_;
};

}  // namespace ostrel::testing
