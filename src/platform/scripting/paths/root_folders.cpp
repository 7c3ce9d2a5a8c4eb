#include "paths/root_folders.h"

#include <fcntl.h>

#include <optional>
#include <vector>

#include "calls/errors.h"
#include "calls/stretch.h"
#include "calls/thread_parts.h"
#include "paths/paths.h"

namespace ostrel::scripting {
namespace {

// The folder that `dir` leads to (links followed: a drive's directory may be reached through
// one), or nothing there.
std::optional<FolderIdentity> identity_of(const char* dir) {
  struct statx root;
  if (statx(AT_FDCWD, dir, 0, STATX_INO, &root) != 0) return std::nullopt;
  return FolderIdentity{root.stx_ino, root.stx_dev_major, root.stx_dev_minor};
}

// "/" and every drive's folder, looked up once per path stretch (stretch.h): where those paths
// lead is what a path stretch holds, as it holds the drive table.
const std::vector<FolderIdentity>& root_identities() {
  struct Roots {
    uint64_t stretch = 0;
    std::vector<FolderIdentity> identities;
  };
  Roots& roots = thread_part<Roots, ThreadPart::kRootFolders>();
  const uint64_t stretch = current_path_stretch();
  if (stretch != 0 && roots.stretch == stretch) return roots.identities;
  roots.stretch = stretch;
  roots.identities.clear();
  if (auto root = identity_of("/")) roots.identities.push_back(*root);
  for (const DriveMapping& drive : current_drive_table())
    if (auto folder = identity_of(drive.dir.c_str())) roots.identities.push_back(*folder);
  return roots.identities;
}

bool is_among(const std::vector<FolderIdentity>& roots, const struct statx& st) {
  if (!S_ISDIR(st.stx_mode)) return false;
  for (const FolderIdentity& root : roots)
    if (root.ino == st.stx_ino && root.dev_major == st.stx_dev_major &&
        root.dev_minor == st.stx_dev_minor)
      return true;
  return false;
}

}  // namespace

bool is_root_folder(const struct statx& st) {
  return is_among(root_identities(), st);
}

void refuse_root_folder(const struct statx& st) {
  if (is_root_folder(st)) fail(CTL_E_PERMISSIONDENIED);
}

RootFolders::RootFolders() : roots_(root_identities()) {}

bool RootFolders::contains(const struct statx& st) const {
  return is_among(roots_, st);
}

}  // namespace ostrel::scripting
