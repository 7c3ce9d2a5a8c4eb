// The service's seams for tests, apart from its public header: only the service itself and
// its tests include this file.
#pragma once

namespace ostrel::scripting {

// Seams for tests. Each is a process-wide function pointer, null in normal use; tests set
// them to imitate conditions that root cannot otherwise meet (an unreadable folder, a file
// system without user extended attributes) or to change the tree in the middle of a walk.
struct TestHooks {
  // Called before each extended-attribute call on an item; a nonzero result is taken as
  // the errno of that call, which then is not made.
  int (*xattr_fault)() = nullptr;
  // Called before a folder is opened for reading its entries (collections and the walks
  // of Size, DeleteFolder and CopyFolder); a nonzero result fails the open with that errno.
  // `name` is the folder's name inside `parent_fd` (or its full path with AT_FDCWD).
  int (*open_folder_fault)(int parent_fd, const char* name) = nullptr;
  // Called between the entries of the Size, DeleteFolder and CopyFolder walks, before the
  // entry `name` of the folder open as `dir_fd` is handled. `walk` is "size", "delete" or
  // "copy". The Size and CopyFolder walks call it from several threads.
  void (*between_entries)(const char* walk, int dir_fd, const char* name) = nullptr;
  // Called before each piece of file content is copied; a nonzero result fails the copy
  // with that errno (ENOSPC: a full disk).
  int (*copy_fault)() = nullptr;
  // Called after the service has checked the item `name` beneath `dir_fd` and right before
  // it changes it: `change` is "open" (an item whose attributes are to be written, between
  // its O_PATH opening and its second one), "attributes" (its mode and stored flags, after the
  // status was read through the item's own descriptors), "delete" (before the proof that the name
  // still leads to the checked item), or "replace" (the same proof for a copy's destination).
  void (*before_change)(const char* change, int dir_fd, const char* name) = nullptr;
  // Returns true to imitate a kernel without fchmodat2 (before Linux 6.6): the service then
  // changes a mode through the item opened again by its name and proved by device and inode.
  bool (*without_fchmodat2)() = nullptr;
  // Returns true to imitate a system without openat2 (before Linux 5.6, or a filter that
  // refuses it): the walk of a path then opens each component with O_NOFOLLOW.
  bool (*without_openat2)() = nullptr;
  // Called as CopyFile or CopyFolder returns after a copy that succeeded, with the source's
  // path: where a move's deletion run begins.
  void (*after_copy)(const char* source) = nullptr;
};
TestHooks& Hooks();

}  // namespace ostrel::scripting
