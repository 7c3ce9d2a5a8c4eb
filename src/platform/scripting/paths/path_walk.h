// How the service reaches a folder from a path text: one component at a time, beneath the
// descriptor of the folder before it, following links itself.
//
// Each component is opened with openat2 and RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS (or,
// where the system answers ENOSYS or EPERM for that call, with O_NOFOLLOW), so the kernel
// never follows a link on the service's behalf. A path that holds no link is first tried in
// one openat2 with the same flags, which walks it the same way inside the kernel. A link met
// on the way is read through its own descriptor and its target walked in the same way, at most
// 40 links per path (as the kernel bounds them), then ELOOP ("Path/File access error").
//
// A privileged caller (effective user 0, or CAP_DAC_OVERRIDE or CAP_FOWNER in the effective
// set) does not take an unsafe transition: a followed link, or a ".." inside a link's target,
// that leads from a folder owned by an unprivileged user to an item owned by another user. That
// user could have swapped the link in to steer the caller's changes anywhere. A step from a
// folder owned by root is fine, and only steps that follow a link are judged: descending into a
// real subfolder is not. In a sticky world-writable folder a link is followed only when the
// caller or the folder's owner owns it, as the kernel decides for the links it follows.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "calls/descriptor.h"

namespace ostrel::scripting {

// A folder reached by a walk: an O_PATH descriptor of it, its device and inode.
struct WalkedFolder {
  Descriptor fd;
  dev_t dev = 0;
  ino_t ino = 0;
};

// A folder the walk must pass through as a given item: when the walk has consumed the first
// `length` bytes of its path text, the folder reached must have this device and inode, else
// "Path/File access error" (IdentityChanged, kept_identities.h). A length at which no component of
// the path ends checks nothing.
struct WalkCheckpoint {
  size_t length = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The folder that the absolute, normalised path `abs` leads to, links in any component
// followed as described above. Throws "Path not found" when a component is missing or not a
// folder, "Permission denied" for an unsafe transition (the trace of the service names the
// refused step) and the service's error for any other failure (ELOOP included).
WalkedFolder walk_to_folder(std::string_view abs, const WalkCheckpoint* checkpoint = nullptr);

// The folder at the absolute, normalised path `abs` (not "/") opened in one openat2 call that
// refuses every link, as the walk's first try is; an empty descriptor when that call cannot
// open it (a link on the way, no openat2, a missing folder, a path too long for one call):
// walk_to_folder then decides.
Descriptor open_folder_without_links(std::string_view abs);

// The process's descriptor of "/".
int root_folder();

// Whether the caller is privileged in the sense above.
bool caller_is_privileged();

}  // namespace ostrel::scripting
