// Paths as the service's callers write them, and the absolute byte paths it works with.
//
// Both "\" and "/" separate; runs count as one; a trailing separator names the same folder;
// a leading "X:" maps through the drive table (OSTREL_DRIVES, default "C:=/"); relative
// paths start at the working directory, and so do drive-relative ones ("X:a", "X:.") when
// the working directory lies under that drive, else they start at its root; "." and ".."
// are folded away as text, as the platform does before it asks the file system, and never
// climb above a drive's root.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::scripting {

struct DriveMapping {
  char letter;      // upper case
  std::string dir;  // absolute, normalised
};

// The drive table of OSTREL_DRIVES ("C:=/;D:=/srv/data"); entries that are not a letter,
// a colon, "=" and an absolute directory are ignored.
std::vector<DriveMapping> parse_drive_table(std::string_view text);
// The table in force now; valid until the next call on the same thread.
const std::vector<DriveMapping>& current_drive_table();

// The absolute, normalised byte path ("/", or "/a/b" without a trailing "/") that `text`
// names. Throws 52 for an embedded NUL or ill-formed UTF-16, 5 for the empty text and 76
// for a drive letter that is not mapped.
std::string resolve_path(std::u16string_view text);
std::string resolve_path(std::u16string_view text, const std::vector<DriveMapping>& drives);

bool ends_with_separator(std::u16string_view text);

// The mapping whose directory is the longest component-wise prefix of `abs`.
// Null when `abs` is under no mapped drive.
const DriveMapping* drive_of(std::string_view abs, const std::vector<DriveMapping>& drives);

// The text the service hands out for `abs`: "C:\Data\a.txt" under a mapped drive, else the
// absolute path itself.
std::u16string display_path(std::string_view abs);
std::u16string display_path(std::string_view abs, const std::vector<DriveMapping>& drives);

// The last component of a path, by text alone: "C:\Data\" gives "Data", "C:\" gives "".
std::u16string last_component(std::u16string_view text);

// "/a/b" -> {"/a", "b"}; "/a" -> {"/", "a"}; "/" -> {"/", ""}.
struct ParentAndName {
  std::string_view parent;
  std::string_view name;
};
ParentAndName split_parent(std::string_view abs);
std::string join_path(std::string_view parent, std::string_view name);

}  // namespace ostrel::scripting
