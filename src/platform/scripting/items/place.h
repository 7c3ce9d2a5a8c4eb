// The one way from what a caller wrote to the place it names.
//
// reach_place() takes a path text (or an absolute path already resolved from one) to an opened
// place, in the same steps for every member:
//   1. the text rules (paths.h): separators, the drive table, the working directory, "." and
//      ".." folded as text;
//   2. the folder that holds the item: a held folder of that path (held_folders.h), else the one
//      a walk beneath descriptors leads to (path_walk.h), as a handle the places beneath it share;
//      a path at or beneath a kept identity must pass through that very item
//      (kept_identities.h), and a name at a held folder's path must lead to that folder;
//   3. with the flags that ask for it, the item's status, read beneath that folder's descriptor
//      with a final link not followed (item_info.h).
// The item itself is never reached through a link in its last component: a place is the open
// folder that holds it and its name there (location.h).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "calls/errors.h"
#include "items/item_info.h"
#include "paths/location.h"

namespace ostrel::scripting {

enum PlaceFlags : unsigned {
  kPlaceOnly = 0,
  // The item's status as well (its kind, mode, link count, identity, change time and attribute
  // bits, as status_of() reads it); nothing there fails with the service's error for the kind
  // asked for.
  kMustExist = 1u << 0,
  // An existence test: the item's whole status, or none where the path reaches nothing, cannot
  // be read as a path, or reaches its item only through an unsafe transition; from text, none as
  // well where the text ends in a separator (it names a folder) and the item is not a folder.
  // Nothing is thrown but IdentityChanged: a path that no longer leads to a kept item fails
  // rather than answer that the item is merely gone. The place is left empty where the status
  // was read without a handle of its folder (no folder held, no identity kept, the folder not
  // the one this thread walked to last and still holds, and reached by one openat2 that meets no
  // link).
  kExistenceTest = 1u << 1,
  // The place of the folder that holds the named item, not of the item itself ("/" for "/").
  kParent = 1u << 2,
};

constexpr PlaceFlags operator|(PlaceFlags a, PlaceFlags b) {
  return PlaceFlags(unsigned(a) | unsigned(b));
}

struct Place {
  Location where;
  // With kMustExist or kExistenceTest, the item's status (an existence test's is the whole
  // statx and takes no clock reading: its `taken_after` is zero); none only where an existence
  // test found nothing.
  std::optional<ItemStatus> status;
};

// The place that `text` names (paths.h says how text reads). Throws the service's error, as
// the text rules, the walk and the status throw them, except where kExistenceTest says.
// `kind` chooses the errors of a missing item for kMustExist.
Place reach_place(std::u16string_view text, PlaceFlags flags = kPlaceOnly,
                  ItemKind kind = ItemKind::kFile);
// The same for an absolute, normalised path (as resolve_path() gives one).
Place reach_place(std::string abs, PlaceFlags flags = kPlaceOnly, ItemKind kind = ItemKind::kFile);

}  // namespace ostrel::scripting
