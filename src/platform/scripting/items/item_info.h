// What the service reads about one item: its status, its stored flags, its attributes.
#pragma once

#include <sys/stat.h>

#include <time.h>

#include <cstdint>
#include <string>

#include "calls/errors.h"
#include "items/dos_attrib.h"
#include "paths/location.h"

namespace ostrel::scripting {

inline constexpr uint32_t kReadOnly = 1, kHidden = 2, kSystem = 4, kDirectory = 16, kArchive = 32,
                          kAlias = 64, kCompressed = 128;
inline constexpr uint32_t kStoredFlags = kHidden | kSystem | kArchive;

// statx of the item itself (a link is not followed); throws the service's error.
struct statx stat_item(const Location& where, ItemKind kind);

// An item's status (its kind, mode, link count, device, inode, change time and attribute bits
// only) and the moment just before it was taken, which tells whether what was read under that
// status may be remembered (see change_time_settled).
struct ItemStatus {
  struct statx st;
  struct timespec taken_after;  // CLOCK_REALTIME_COARSE, read before the statx
};
ItemStatus status_of(const Location& where, ItemKind kind);
// Whether the status was taken later than the item's change time by more than the file
// system's timestamp step: then any later change of the item shows as another change time.
bool change_time_settled(const ItemStatus& status);

bool is_file_like(const struct statx& st);  // a regular file or a symbolic link
bool is_folder(const struct statx& st);
bool is_special(const struct statx& st);  // socket, FIFO or device: neither

// The raw user.DOSATTRIB of an item.
struct StoredValue {
  enum State { kAbsent, kPresent, kUnsupported } state = kAbsent;
  std::string bytes;
  int error = 0;  // for kUnsupported
};
StoredValue read_stored_value(const Location& where);
StoredValue read_stored_value_at(int dir_fd, const char* name);
// The stored flags of the item whose status is `status`, as they are now: remembered from an
// earlier read while the item's device, inode and change time are unchanged, else read.
StoredValue stored_value(const Location& where, const ItemStatus& status);
// The same through a descriptor of the item itself (not O_PATH: the extended-attribute calls
// refuse one), which must be a regular file or a folder: the item that descriptor holds,
// whatever its name leads to now.
StoredValue read_stored_value_of(int item_fd);
// Writes or removes user.DOSATTRIB of that item; throws the service's error ("Permission
// denied" where the item's file system stores none).
void write_stored_value_of(int item_fd, const std::string& bytes, ItemKind kind);
void remove_stored_value_of(int item_fd, ItemKind kind);

uint32_t read_attributes(const Location& where, ItemKind kind);
// The attributes of the item at `where` whose status was just taken.
uint32_t attributes_of(const Location& where, const ItemStatus& status);
// Sets the whole new value: read-only, hidden, system and archive as given, the rest ignored.
void write_attributes(const Location& where, ItemKind kind, int32_t value);
// Read-only as the service enforces it: the owner's write bit or the stored flag.
bool is_read_only(const Location& where, const ItemStatus& status);
bool entry_is_read_only(int dir_fd, const char* name, mode_t mode);

// Automation date of a timestamp, in the process's local time, whole seconds.
double automation_date(int64_t seconds);

}  // namespace ostrel::scripting
