// An item opened once as itself, so that what the service changes is what it checked.
//
// The item is opened beneath its folder's descriptor with O_PATH | O_NOFOLLOW (a link is
// opened as the link, nothing of it is read) and its status is read through that descriptor.
// Every change then goes through the descriptor: a name swapped meanwhile for another item or
// for a link cannot redirect it. Removal and rename have no descriptor form; for them
// still_leads_to proves, right before the call, that the name leads to the checked item.
#pragma once

#include <sys/stat.h>

#include "errors.h"
#include "held_folders.h"
#include "item_info.h"
#include "ostrel/scripting/test_hooks.h"

namespace ostrel::scripting {

class CheckedItem {
 public:
  // Opens the item at `where` and reads its status; throws the service's error.
  CheckedItem(const Location& where, ItemKind kind);
  CheckedItem(const CheckedItem&) = delete;
  CheckedItem& operator=(const CheckedItem&) = delete;
  ~CheckedItem();

  const struct statx& status() const { return st_; }
  bool is_link() const { return S_ISLNK(st_.stx_mode); }
  // Only these are changed through the descriptor's name in /proc: for a link that name
  // would go on to the link's target.
  bool is_file_or_folder() const { return S_ISREG(st_.stx_mode) || S_ISDIR(st_.stx_mode); }

  // For a regular file or folder only (a link's mode and stored flags are never changed);
  // each throws the service's error. Flags that the item cannot store fail with "Permission
  // denied".
  void change_mode(mode_t mode) const;
  StoredValue read_stored() const;
  void write_stored(const std::string& bytes) const;
  void remove_stored() const;

 private:
  int fd_;
  ItemKind kind_;
  struct statx st_;
};

// Whether `name` beneath `dir_fd` leads, without following a link, to the item of status
// `checked` (the same device and inode). Else false with errno: ENOENT when nothing is
// there, ESTALE when another item is.
bool still_leads_to(int dir_fd, const char* name, const struct statx& checked);

// Calls Hooks().before_change when set.
void before_change(const char* change, const Location& where);

}  // namespace ostrel::scripting
