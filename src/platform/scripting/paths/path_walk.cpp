#include "paths/path_walk.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "calls/errors.h"
#include "ostrel/com/display_text.h"
#include "ostrel/com/trace.h"
#include "ostrel/scripting/test_hooks.h"
#include "paths/kept_identities.h"
#include "paths/name_text.h"
#include "paths/paths.h"

namespace ostrel::scripting {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

// openat2's argument block and the two resolve flags, as the kernel's interface defines them.
struct OpenHow {
  uint64_t flags;
  uint64_t mode;
  uint64_t resolve;
};
constexpr uint64_t kResolveNoMagicLinks = 0x02;
constexpr uint64_t kResolveNoSymlinks = 0x04;
constexpr long kOpenat2Call = 437;  // the same number on every architecture
std::atomic<bool> openat2_missing{false};

constexpr unsigned int kOwnerFields = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE;

// Opens the one component `name` beneath `dir` as a folder, never through a link. -1 with
// errno otherwise (ELOOP or ENOTDIR for a link).
int open_component(int dir, const char* name) {
  const auto imitated = Hooks().without_openat2;
  if (!(imitated && imitated()) && !openat2_missing.load(std::memory_order_relaxed)) {
    OpenHow how{O_PATH | O_DIRECTORY | O_CLOEXEC, 0, kResolveNoSymlinks | kResolveNoMagicLinks};
    const long fd = syscall(kOpenat2Call, dir, name, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // Some system-call filters answer EPERM for a call they do not know.
    if (errno != ENOSYS && errno != EPERM) return -1;
    if (errno == ENOSYS) openat2_missing.store(true, std::memory_order_relaxed);
  }
  return openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct statx status_of_fd(int fd) {
  struct statx st;
  if (statx(fd, "", AT_EMPTY_PATH, kOwnerFields, &st) != 0) fail_errno(errno, ItemKind::kFolder);
  return st;
}

dev_t device_of(const struct statx& st) {
  return makedev(st.stx_dev_major, st.stx_dev_minor);
}

// A text still to be walked: the caller's path, or the target of a link met on the way.
struct Pending {
  std::string text;
  size_t next = 0;
  // For a link's target: who owned the folder holding the link and the link itself, and the
  // link's path as the caller's text reached it (for the trace).
  bool is_link = false;
  uid_t folder_owner = 0;
  std::string link_path;
};

// The next component of `p` ("" when it has none left).
std::string_view next_component(Pending& p) {
  while (p.next < p.text.size() && p.text[p.next] == '/') ++p.next;
  const size_t start = p.next;
  while (p.next < p.text.size() && p.text[p.next] != '/') ++p.next;
  return std::string_view(p.text).substr(start, p.next - start);
}

// A step from an item owned by `from` to one owned by `to` that an unprivileged user could
// have steered: `from` is neither root nor `to`.
bool unsafe_transition(uid_t from, uid_t to) {
  return from != 0 && from != to;
}

// Fails with "Permission denied"; the trace names the step and why it was not taken.
[[noreturn]] void refuse(const std::string& step, const std::string& why) {
  com::trace::emit(com::trace::Channel::kService, [&] {
    return "refused the step " + com::quoted_text(bytes_to_utf16(step)) + ": " + why;
  });
  fail(CTL_E_PERMISSIONDENIED);
}

[[noreturn]] void refuse_transition(const std::string& step, uid_t from, uid_t to) {
  refuse(step, "a folder of user " + std::to_string(from) + " leads to an item of user " +
                   std::to_string(to));
}

class Walk {
 public:
  Walk(std::string_view abs, const WalkCheckpoint* checkpoint) : checkpoint_(checkpoint) {
    pending_.push_back({std::string(abs), 0, false, 0, {}});
  }

  WalkedFolder run() {
    if (!checkpoint_ && open_whole()) {
      const struct statx st = status_of_fd(here_.get());
      return {std::move(here_), device_of(st), st.stx_ino};
    }
    start_at_root();
    while (!pending_.empty()) {
      Pending& top = pending_.back();
      const std::string_view name = next_component(top);
      if (name.empty()) {
        finish(top);
        if (pending_.size() == 1) check_at(pending_.front().next);
        continue;
      }
      if (name == ".") continue;
      if (name == "..") {
        up();
        continue;
      }
      step(std::string(name));
      if (pending_.size() == 1) check_at(pending_.front().next);
    }
    const struct statx st = status_of_fd(here_.get());
    return {std::move(here_), device_of(st), st.stx_ino};
  }

 private:
  // Most paths hold no link at all: one openat2 walks such a path, component by component
  // and refusing any link, as the loop below would. A path that holds one is walked here.
  bool open_whole() {
    here_ = open_folder_without_links(pending_.front().text);
    return bool(here_);  // else a link on the way, or a failure the loop tells apart
  }

  // A text walked to its end. The end of a link's target is the item that the link led to:
  // the step is judged there.
  void finish(const Pending& done) {
    if (done.is_link && privileged()) {
      const uid_t reached = status_of_fd(here_.get()).stx_uid;
      if (unsafe_transition(done.folder_owner, reached))
        refuse_transition(done.link_path, done.folder_owner, reached);
    }
    pending_.pop_back();
  }

  // ".." inside a link's target (the caller's own ".." was folded as text): the folder above,
  // which the link's owner did not choose to be there.
  void up() {
    Descriptor parent(openat(here_.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent) fail_errno(errno, ItemKind::kFolder);
    if (privileged()) {
      const uid_t from = status_of_fd(here_.get()).stx_uid;
      const uid_t to = status_of_fd(parent.get()).stx_uid;
      if (unsafe_transition(from, to)) refuse_transition(where_text() + "/..", from, to);
    }
    here_ = std::move(parent);
  }

  void step(const std::string& name) {
    Descriptor next(open_component(here_.get(), name.c_str()));
    if (next) {
      here_ = std::move(next);
      return;
    }
    const int err = errno;
    if (err != ELOOP && err != ENOTDIR) fail_step(err);
    // The item itself, opened as it is: its status and (for a link) its target are then read
    // from the one item, whatever takes its name meanwhile.
    Descriptor own(openat(here_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!own) fail_step(errno);
    const struct statx st = status_of_fd(own.get());
    if (S_ISDIR(st.stx_mode)) {  // a folder took the name meanwhile
      here_ = std::move(own);
      return;
    }
    if (!S_ISLNK(st.stx_mode)) fail_step(err);
    follow(name, own, st);
  }

  [[noreturn]] static void fail_step(int err) {
    if (err == ENOENT || err == ENOTDIR) fail(CTL_E_PATHNOTFOUND);
    fail_errno(err, ItemKind::kFolder);
  }

  // Reads the link `name` of the folder here through its own descriptor `own` (status `link`)
  // and walks its target next.
  void follow(const std::string& name, const Descriptor& own, const struct statx& link) {
    if (++links_ > kMostLinks) fail_errno(ELOOP, ItemKind::kFolder);
    const struct statx folder = status_of_fd(here_.get());
    // The caller's text up to the link, or for a link met inside a link's target, that too.
    const std::string link_path =
        pending_.size() == 1 ? where_text() : where_text() + " (through \"" + name + "\")";
    // What the kernel decides for a link in a sticky world-writable folder (/tmp): only the
    // caller's own links and the folder owner's are followed.
    if ((folder.stx_mode & S_ISVTX) && (folder.stx_mode & S_IWOTH) && link.stx_uid != geteuid() &&
        link.stx_uid != folder.stx_uid)
      refuse(link_path, "a link of user " + std::to_string(link.stx_uid) +
                            " in a sticky folder of user " + std::to_string(folder.stx_uid));
    std::string target(link.stx_size > 0 ? link.stx_size + 1 : 256, '\0');
    for (;;) {
      const ssize_t n = readlinkat(own.get(), "", target.data(), target.size());
      if (n < 0) fail_errno(errno, ItemKind::kFolder);
      if (size_t(n) < target.size()) {
        target.resize(size_t(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty()) fail(CTL_E_PATHNOTFOUND);
    if (target.front() == '/') start_at_root();
    pending_.push_back({std::move(target), 0, true, folder.stx_uid, link_path});
  }

  void start_at_root() {
    here_.reset(fcntl(root_folder(), F_DUPFD_CLOEXEC, 0));
    if (!here_) fail_errno(errno, ItemKind::kFolder);
  }

  // Whether the caller is privileged, asked once per walk and only when a link is met.
  bool privileged() {
    if (privileged_ < 0) privileged_ = caller_is_privileged() ? 1 : 0;
    return privileged_ == 1;
  }

  // The caller's text walked so far, for the trace.
  std::string where_text() const {
    const Pending& caller = pending_.front();
    std::string text = caller.text.substr(0, caller.next);
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
  }

  void check_at(size_t length) {
    if (!checkpoint_ || checkpoint_->length != length) return;
    const struct statx st = status_of_fd(here_.get());
    if (device_of(st) != checkpoint_->dev || st.stx_ino != checkpoint_->ino)
      throw IdentityChanged();
  }

  int privileged_ = -1;  // not yet asked
  const WalkCheckpoint* checkpoint_;
  std::vector<Pending> pending_;
  Descriptor here_;
  int links_ = 0;
};

}  // namespace

// "/", opened once for every walk of the process (a process that changes its root is no caller
// of the service).
int root_folder() {
  static const Descriptor root = [] {
    Descriptor opened(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened) fail_errno(errno, ItemKind::kFolder);
    return opened;
  }();
  return root.get();
}

Descriptor open_folder_without_links(std::string_view abs) {
  const auto imitated = Hooks().without_openat2;
  if ((imitated && imitated()) || openat2_missing.load(std::memory_order_relaxed)) return {};
  if (abs.size() <= 1 || abs.size() >= PATH_MAX) return {};
  // The text after its leading "/", NUL-terminated, without a heap copy for a path that fits.
  char text[PATH_MAX];
  abs.remove_prefix(1);
  abs.copy(text, abs.size());
  text[abs.size()] = '\0';
  OpenHow how{O_PATH | O_DIRECTORY | O_CLOEXEC, 0, kResolveNoSymlinks | kResolveNoMagicLinks};
  const long fd = syscall(kOpenat2Call, root_folder(), text, &how, sizeof how);
  return Descriptor(fd < 0 ? -1 : static_cast<int>(fd));
}

bool caller_is_privileged() {
  if (geteuid() == 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  constexpr uint32_t kWanted = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_FOWNER);
  return (data[0].effective & kWanted) != 0;
}

WalkedFolder walk_to_folder(std::string_view abs, const WalkCheckpoint* checkpoint) {
  return Walk(abs, checkpoint).run();
}

}  // namespace ostrel::scripting
