#include "items/place.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "calls/descriptor.h"
#include "paths/held_folders.h"
#include "paths/kept_identities.h"
#include "paths/path_walk.h"
#include "paths/paths.h"

namespace ostrel::scripting {
namespace {

constexpr unsigned int kWholeStatus = STATX_BASIC_STATS | STATX_BTIME;

// The place of the item at the absolute, normalised path `abs`: beneath its parent when that
// parent is held, else beneath the parent reached by a walk of its path (path_walk.h), which
// throws for a parent that is missing or not a folder ("Path not found") and for an unsafe
// transition ("Permission denied"). Only "/" itself is reached by its path. A path that names an
// item whose identity is kept must lead to that item, else "Path/File access error".
Location place_of(std::string abs) {
  if (abs == "/") return Location(nullptr, abs);
  const ParentAndName split = split_parent(abs);
  const std::string_view parent = split.parent;
  const std::shared_ptr<const KeptIdentity> kept = kept_identity_over(abs);
  const bool kept_above = kept && kept->path.size() < abs.size();
  // While no folder is held, none is held at this path, nor at the item's own.
  const bool any_held = any_folder_held();
  std::shared_ptr<DirHandle> folder = any_held ? held_folder_at(parent) : nullptr;
  if (!folder) {
    WalkCheckpoint checkpoint;
    if (kept_above) checkpoint = {kept->path.size(), kept->dev, kept->ino};
    try {
      folder = walked_folder(parent, kept_above ? &checkpoint : nullptr);
    } catch (const com::ComError&) {
      if (kept_above) kept->ended = true;  // the kept path leads nowhere, or elsewhere
      throw;
    }
  } else if (kept_above) {
    check_kept_in_chain(*folder, *kept);
  }
  // The item is its name beneath the folder that holds it.
  Location where = Location::beneath(std::move(folder), split.name);
  if (kept && !kept_above) check_kept_item(where, *kept);
  if (any_held) check_held_item(where);
  return where;
}

// An existence test's status read by one statx beneath a descriptor of the parent opened for
// this call alone, where that answers as the place would: no folder is held, no identity is kept
// on this thread, the parent is not the folder this thread walked to last and still holds (its
// handle proves it at its path by one look-up, where this takes an openat2 and a close), and the
// parent is reached by one openat2 that meets no link. False where the place must decide.
bool status_without_handle(std::string_view abs, std::optional<ItemStatus>& status) {
  if (abs == "/" || any_folder_held() || kept_identity_over(abs)) return false;
  const ParentAndName split = split_parent(abs);
  if (walked_folder_alive(split.parent)) return false;
  Descriptor parent;
  int parent_fd = root_folder();
  if (split.parent != "/") {
    parent = open_folder_without_links(split.parent);
    if (!parent) return false;
    parent_fd = parent.get();
  }
  // The name NUL-terminated: a name is at most NAME_MAX bytes where it can name anything.
  char name[NAME_MAX + 1];
  if (split.name.size() > NAME_MAX) return true;
  split.name.copy(name, split.name.size());
  name[split.name.size()] = '\0';
  ItemStatus found;
  found.taken_after = {};
  if (statx(parent_fd, name, AT_SYMLINK_NOFOLLOW, kWholeStatus, &found.st) == 0) status = found;
  return true;
}

// The whole status of the item at `where`, or none when nothing is there (or a component is not
// a folder); a name too long for the file system fails as a bad name.
std::optional<ItemStatus> status_if_there(const Location& where) {
  ItemStatus found;
  found.taken_after = {};
  if (statx(where.dir_fd(), where.at_name(), AT_SYMLINK_NOFOLLOW, kWholeStatus, &found.st) == 0)
    return found;
  if (errno == ENAMETOOLONG) fail(CTL_E_BADFILENAMEORNUMBER);
  return std::nullopt;
}

// The existence test of the item at `abs` into `place`; throws what reaching it throws.
void test_existence(std::string&& abs, Place& place) {
  // Most tests need no folder handle: one statx beneath their parent opened for the call.
  if (status_without_handle(abs, place.status)) return;
  place.where = place_of(std::move(abs));
  place.status = status_if_there(place.where);
}

// Runs `test` (which fills `place`) as an existence test: a failure to reach the item is no
// item, except that a kept identity's change is passed on.
template <class Test>
Place existence_test(Test&& test) {
  Place place;
  try {
    test(place);
  } catch (const IdentityChanged&) {
    throw;
  } catch (const com::ComError&) {
    return Place{};
  }
  return place;
}

}  // namespace

Place reach_place(std::u16string_view text, PlaceFlags flags, ItemKind kind) {
  if (!(flags & kExistenceTest)) return reach_place(resolve_path(text), flags, kind);
  // Text that names nothing, or cannot name anything, has no item to find.
  if (text.empty()) return {};
  Place place = existence_test([&](Place& found) {
    std::string abs = resolve_path(text);
    if (flags & kParent) abs = std::string(split_parent(abs).parent);
    test_existence(std::move(abs), found);
  });
  // "f.txt\" names a folder f.txt, which a file is not.
  if (place.status && ends_with_separator(text) && !is_folder(place.status->st))
    place.status.reset();
  return place;
}

Place reach_place(std::string abs, PlaceFlags flags, ItemKind kind) {
  if (flags & kParent) abs = std::string(split_parent(abs).parent);
  if (flags & kExistenceTest)
    return existence_test([&](Place& found) { test_existence(std::move(abs), found); });
  Place place{place_of(std::move(abs)), std::nullopt};
  if (flags & kMustExist) place.status = status_of(place.where, kind);
  return place;
}

}  // namespace ostrel::scripting
