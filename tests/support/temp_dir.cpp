/*
 * Builds a test's file fixtures inside its scratch folder and looks at them afterwards. Relative
 * names become full paths through at(), and the makers of files, folders and links first create
 * missing parents with make_parents. A failed system call throws with errno's text, except in
 * set_stored_flags and exists, which return false.
 */
#include "temp_dir.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ostrel::testing {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Makes each prefix that ends before a slash and leaves the last component to the caller:
// "/t/a/b.txt" gives "/t" and "/t/a". A prefix that already exists is no failure.
void make_parents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + prefix);
  }
}

}  // namespace

std::string TempDir::at(std::string_view relative) const {
  if (relative.empty()) return path();
  return path() + "/" + std::string(relative);
}

std::string TempDir::file(std::string_view relative, std::string_view content) {
  const std::string p = at(relative);
  make_parents(p);
  write_file(p, content);
  return p;
}

std::string TempDir::folder(std::string_view relative) {
  const std::string p = at(relative);
  // The added slash turns the last component into a prefix too, so make_parents creates the folder
  // itself.
  make_parents(p + "/");
  return p;
}

std::string TempDir::symlink(std::string_view target, std::string_view relative) {
  const std::string p = at(relative);
  make_parents(p);
  if (::symlink(std::string(target).c_str(), p.c_str()) != 0) fail("symlink " + p);
  return p;
}

bool TempDir::set_stored_flags(std::string_view relative, uint32_t flags) {
  const std::string p = at(relative);
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", flags);
  return ::lsetxattr(p.c_str(), "user.DOSATTRIB", text, std::strlen(text), 0) == 0;
}

void TempDir::set_read_only(std::string_view relative, bool read_only) {
  const std::string p = at(relative);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) fail("stat " + p);
  mode_t mode = st.st_mode & 07777;
  // Read-only drops all three write bits, 0664 to 0444; the way back restores the owner's alone,
  // 0444 to 0644.
  mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | 0200);
  if (::chmod(p.c_str(), mode) != 0) fail("chmod " + p);
}

bool TempDir::exists(std::string_view relative) const {
  struct stat st {};
  return ::lstat(at(relative).c_str(), &st) == 0;
}

std::string TempDir::read(std::string_view relative) const {
  return read_file(at(relative));
}

DriveMap::DriveMap(const std::string& folder, char letter)
    : env_("OSTREL_DRIVES", std::string(1, letter) + ":=" + folder) {}

}  // namespace ostrel::testing
