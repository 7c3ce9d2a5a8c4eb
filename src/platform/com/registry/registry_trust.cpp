/*
 * Judges a registry file or folder by its stat result: a check accepts by returning and refuses by
 * throwing an access-denied error with the path and mode, while the lock check answers with a
 * bool. The user's registry file may belong to the caller or root, but the machine's files and
 * folders must be root's. Group or other write permission refuses a file outright, a folder only
 * if it is not sticky. The stat should describe the object actually used, which is why
 * read_drop_in() checks again after opening.
 */
#include "registry/registry_trust.h"

#include <unistd.h>

#include <cstdio>

#include "ostrel/com/error.h"

namespace ostrel::com::registry::detail {
namespace {

// The mask drops the file type bits, so 0100644 prints as 0644. At most four digits and a NUL are
// written.
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

[[noreturn]] void refuse(const std::string& what) {
  throw ComError(E_ACCESSDENIED, utf8_to_utf16_lossy(what + ": refusing it"));
}

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

}  // namespace

void check_registry_file(const struct stat& file, const std::string& path) {
  if (file.st_uid != ::geteuid() && file.st_uid != 0)
    refuse("The registry " + path + " is owned by user " + std::to_string(file.st_uid) +
           ", neither this user nor root (mode " + octal(file.st_mode) + ")");
  if (file.st_mode & kWritableByOthers)
    refuse("The registry " + path + " is writable by its group or others (mode " +
           octal(file.st_mode) + ")");
}

void check_registry_folder(const struct stat& folder, const std::string& folder_path,
                           const std::string& path) {
  // Mode 1777, as on /tmp, passes because of its sticky bit; 0775 is refused.
  if ((folder.st_mode & kWritableByOthers) && !(folder.st_mode & S_ISVTX))
    refuse("The registry " + path + " lies in " + folder_path +
           ", which its group or others can write and which is not sticky (mode " +
           octal(folder.st_mode) + ")");
}

void check_system_file(const struct stat& file, const std::string& path) {
  // scan_folder() stats without following links, so a symbolic link arrives here as a link and is
  // refused, whatever it points to.
  if (!S_ISREG(file.st_mode))
    refuse("The machine's registry file " + path + " is not a regular file (mode " +
           octal(file.st_mode) + ")");
  if (file.st_uid != 0)
    refuse("The machine's registry file " + path + " is owned by user " +
           std::to_string(file.st_uid) + ", not root (mode " + octal(file.st_mode) + ")");
  if (file.st_mode & kWritableByOthers)
    refuse("The machine's registry file " + path + " is writable by its group or others (mode " +
           octal(file.st_mode) + ")");
}

void check_system_folder(const struct stat& folder, const std::string& folder_path) {
  if (folder.st_uid != 0)
    refuse("The machine's registry folder " + folder_path + " is owned by user " +
           std::to_string(folder.st_uid) + ", not root (mode " + octal(folder.st_mode) + ")");
  if ((folder.st_mode & kWritableByOthers) && !(folder.st_mode & S_ISVTX))
    refuse("The machine's registry folder " + folder_path +
           " is writable by its group or others and is not sticky (mode " + octal(folder.st_mode) +
           ")");
}

bool is_trusted_lock(const struct stat& lock, uid_t registry_owner) {
  // A second hard link makes the count 2, and a file already unlinked has 0; both fail.
  return S_ISREG(lock.st_mode) && lock.st_nlink == 1 && lock.st_uid == registry_owner;
}

}  // namespace ostrel::com::registry::detail
