/*
 * Remembers items by path, device and inode in a per-thread list of weak pointers, and tests later
 * calls against them. identity_at() takes the snapshot, keep_identity() lists it and hands back
 * the owner that keeps it alive, and the check functions look up the newest live entry covering a
 * path. A mismatch goes through fail_kept(), which marks the entry ended, so the lookup skips it
 * from then on.
 */
#include "paths/kept_identities.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <vector>

#include "calls/thread_parts.h"
#include "paths/path_walk.h"

namespace ostrel::scripting {
namespace {

constexpr unsigned int kIdentityFields = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME;

std::vector<std::weak_ptr<const KeptIdentity>>& kept_here() {
  using Kept = std::vector<std::weak_ptr<const KeptIdentity>>;
  return thread_part<Kept, ThreadPart::kKeptIdentities>();
}

// The character after the prefix must be a slash, so "/a/bc" is not under "/a/b" (its index 4
// holds 'c'); the root already ends in one.
bool is_at_or_under(std::string_view abs, std::string_view dir) {
  if (abs.substr(0, dir.size()) != dir) return false;
  return abs.size() == dir.size() || dir == "/" || abs[dir.size()] == '/';
}

bool shows(const struct statx& st, const KeptIdentity& kept) {
  if (kept.changed_while_read) return false;
  if (makedev(st.stx_dev_major, st.stx_dev_minor) != kept.dev || st.stx_ino != kept.ino)
    return false;
  return !kept.is_file ||
         (st.stx_size == kept.size && st.stx_mtime.tv_sec == kept.modified.tv_sec &&
          st.stx_mtime.tv_nsec == kept.modified.tv_nsec);
}

}  // namespace

IdentityChanged::IdentityChanged()
    : com::ComError(CTL_E_PATHFILEACCESSERROR, std::u16string(describe(CTL_E_PATHFILEACCESSERROR)),
                    std::u16string(kSource)) {}

void fail_kept(const KeptIdentity& kept) {
  kept.ended = true;
  throw IdentityChanged();
}

KeptIdentity identity_at(const Location& where, ItemKind kind) {
  struct statx st;
  if (statx(where.dir_fd(), where.at_name(), AT_SYMLINK_NOFOLLOW, kIdentityFields, &st) != 0)
    fail_errno(errno, kind);
  KeptIdentity identity;
  identity.path = where.path();
  identity.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  identity.ino = st.stx_ino;
  identity.is_file = !S_ISDIR(st.stx_mode);
  identity.size = st.stx_size;
  identity.modified = st.stx_mtime;
  return identity;
}

std::shared_ptr<const KeptIdentity> keep_identity(KeptIdentity identity) {
  auto& kept = kept_here();
  // Expired entries are dropped only here, so until the next keeping the list may be non-empty
  // with nothing alive in it.
  std::erase_if(kept, [](const auto& weak) { return weak.expired(); });
  auto owner = std::make_shared<const KeptIdentity>(std::move(identity));
  kept.push_back(owner);
  return owner;
}

std::shared_ptr<const KeptIdentity> kept_identity_over(std::string_view abs) {
  auto& kept = kept_here();
  // An ended or expired entry does not stop the search: an older one covering the same path still
  // applies.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (auto identity = it->lock();
        identity && !identity->ended && is_at_or_under(abs, identity->path))
      return identity;
  }
  return nullptr;
}

void check_kept_in_chain(const DirHandle& folder, const KeptIdentity& kept) {
  for (const DirHandle* at = &folder; at; at = at->parent().get()) {
    if (at->path() != kept.path) continue;
    if (at->dev() != kept.dev || at->ino() != kept.ino) fail_kept(kept);
    return;
  }
  // Reached otherwise: the kept path must still lead to the kept folder.
  WalkCheckpoint checkpoint{kept.path.size(), kept.dev, kept.ino};
  try {
    walk_to_folder(kept.path, &checkpoint);
  } catch (const com::ComError&) {
    // Whatever service error the walk gives, a missing folder included, ends the keeping and
    // leaves as IdentityChanged.
    fail_kept(kept);
  }
}

void check_kept_item(const Location& where, const KeptIdentity& kept) {
  struct statx st;
  if (statx(where.dir_fd(), where.at_name(), AT_SYMLINK_NOFOLLOW, kIdentityFields, &st) != 0 ||
      !shows(st, kept))
    fail_kept(kept);
}

void check_kept_location(const Location& where) {
  if (kept_here().empty()) return;
  auto kept = kept_identity_over(where.path());
  if (!kept) return;
  // The kept path is a prefix of this one, so equal lengths mean equal paths.
  if (where.path().size() == kept->path.size()) {
    check_kept_item(where, *kept);
  } else if (where.parent()) {
    check_kept_in_chain(*where.parent(), *kept);
  }
}

void check_kept_status(std::string_view path, const struct statx& st) {
  if (kept_here().empty()) return;
  auto kept = kept_identity_over(path);
  if (!kept || kept->path.size() != path.size()) return;
  // Size and modification time are not compared here, unlike in shows(), so a file rewritten in
  // place still passes.
  if (kept->changed_while_read || makedev(st.stx_dev_major, st.stx_dev_minor) != kept->dev ||
      st.stx_ino != kept->ino)
    fail_kept(*kept);
}

}  // namespace ostrel::scripting
