// An item opened once as itself, so that what the service changes is what it checked.
//
// The item is opened beneath its folder's descriptor with O_PATH | O_NOFOLLOW (a link is
// opened as the link, nothing of it is read) and its status is read through that descriptor.
// Every change then goes through the descriptor: a name swapped meanwhile for another item or
// for a link cannot redirect it. The mode is changed through the O_PATH descriptor itself
// (fchmodat2, Linux 6.6); the extended-attribute calls refuse such a descriptor, so stored
// flags (and the mode on older kernels) go through a second one, opened right after the
// first by the item's name and proved by device and inode to be the item checked. Removal
// and rename have no descriptor form; for them still_leads_to proves, right before the call,
// that the name leads to the checked item.
#pragma once

#include <sys/stat.h>

#include "calls/errors.h"
#include "items/item_info.h"
#include "ostrel/com/unique_fd.h"
#include "ostrel/scripting/test_hooks.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

class CheckedItem {
 public:
  // Opens the item at `where` and reads its status; throws the service's error ("Path/File
  // access error" when its name led to another item by its second opening).
  CheckedItem(const Location& where, ItemKind kind);
  CheckedItem(const CheckedItem&) = delete;
  CheckedItem& operator=(const CheckedItem&) = delete;
  ~CheckedItem();

  const struct statx& status() const { return st_; }
  bool is_link() const { return S_ISLNK(st_.stx_mode); }
  // Only these are changed: a link keeps its own mode and stores no flags.
  bool is_file_or_folder() const { return S_ISREG(st_.stx_mode) || S_ISDIR(st_.stx_mode); }

  // For a regular file or folder only (a link's mode and stored flags are never changed);
  // each throws the service's error. Flags that the item cannot store fail with "Permission
  // denied", and so does any change by a privileged caller of a regular file with more than one
  // link whose owner does not own the folder that holds it.
  void change_mode(mode_t mode) const;
  StoredValue read_stored() const;
  void write_stored(const std::string& bytes) const;
  void remove_stored() const;

 private:
  void open_again(const Location& where);
  void refuse_foreign_link() const;

  com::UniqueFd fd_;
  ItemKind kind_;
  int dir_fd_;  // the folder holding the item, pinned for the call
  struct statx st_;
  com::UniqueFd opened_;  // the second descriptor (a regular file or folder only)
  int opened_error_ = 0;  // why there is none
};

// Whether `name` beneath `dir_fd` leads, without following a link, to the item of status
// `checked` (the same device and inode). Else false with errno: ENOENT when nothing is
// there, ESTALE when another item is.
bool still_leads_to(int dir_fd, const char* name, const struct statx& checked);

// Calls Hooks().before_change when set.
void before_change(const char* change, const Location& where);

}  // namespace ostrel::scripting
