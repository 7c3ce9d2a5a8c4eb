// The registry file: where it lives, the parsed copy that reads share, and the locked
// write-sync-rename transaction that every change goes through.
//
// A registry named through a link is the file the link points at: that file is read and
// replaced, and its lock lies beside it, so that readers and writers who reach the file under
// different names share one lock and one change counter. Both the folder of that file and, for
// a link, the folder of the link must be safe from other users, and the file itself too.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "ostrel/com/unique_fd.h"
#include "registry/registry_overlay.h"
#include "registry/registry_system.h"
#include "registry/registry_trace.h"
#include "registry/registry_trust.h"
#include "threads/thread_memo.h"

namespace ostrel::com::registry {
namespace {

std::u16string wide(const std::string& utf8) {
  return utf8_to_utf16_lossy(utf8);
}

[[noreturn]] void fail(HRESULT code, const std::string& what) {
  throw ComError(code, wide(what));
}

[[noreturn]] void fail_errno(HRESULT code, const std::string& what, int error) {
  fail(code, what + ": " + std::strerror(error));
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Identifies one version of the file. Writers always replace the file by rename, so a new
// version has a new inode; size and the change time catch edits made in place, even one that
// puts the old mtime back, since no caller can set the change time.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static FileStamp of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && same_time(mtime, o.mtime) &&
           same_time(ctime, o.ctime);
  }
};

// A file's timestamps move in ticks of the kernel's coarse clock (up to 10 ms), so a file
// read within a tick of its last change could change again without its stamp changing. Such
// a recent file is not trusted: it is read again on every look until it has aged past this.
constexpr long kRacyWindowNs = 50'000'000;

bool is_racy(const timespec& changed, const timespec& read_at) {
  long long m = changed.tv_sec * 1'000'000'000LL + changed.tv_nsec;
  long long r = read_at.tv_sec * 1'000'000'000LL + read_at.tv_nsec;
  return m >= r - kRacyWindowNs;
}

// Every writer bumps a counter kept in the first bytes of the lock file, which each process
// maps shared. A reader whose counter has not moved since its last look knows that no writer
// has replaced the file, without a system call; a stat still runs every kRecheckNs to catch
// edits made by other means (a person with an editor).
constexpr size_t kCounterBytes = sizeof(uint64_t);
constexpr long long kRecheckNs = 20'000'000;

uint64_t load_counter(uint64_t* counter) {
  return std::atomic_ref<uint64_t>(*counter).load(std::memory_order_acquire);
}

long long coarse_now_ns() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

std::string parent_of(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

std::string name_of(const std::string& file) {
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// The path with every link resolved; empty when it cannot be resolved.
std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out(real);
  std::free(real);
  return out;
}

// Where the registry's file lies.
struct Location {
  std::string file;       // the file read and replaced: the name in use, or a link's target
  std::string folder;     // the folder that holds it, links resolved
  std::string name;       // its name in `folder`
  std::string link;       // the name in use, where it is a link
  bool dangling = false;  // the name in use is a link to nothing: a write replaces the link

  std::string lock_file() const { return folder + "/" + name + ".lock"; }
};

Location locate(const std::string& named) {
  Location at;
  at.file = named;
  struct stat st;
  if (::lstat(named.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    at.link = named;
    std::string target = resolved(named);
    at.dangling = target.empty();
    if (!target.empty()) at.file = target;
  }
  at.name = name_of(at.file);
  std::string folder = parent_of(at.file);
  std::string real = resolved(folder);
  at.folder = real.empty() ? folder : real;
  return at;
}

// The registry's folder, opened and checked; -1 where it does not exist (nor the registry).
UniqueFd open_folder(const Location& at, HRESULT code) {
  UniqueFd folder(::open(at.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno == ENOENT) return folder;
    fail_errno(code, "Cannot open the registry's folder " + at.folder, errno);
  }
  struct stat st;
  if (::fstat(folder.get(), &st) != 0)
    fail_errno(code, "Cannot read the registry's folder " + at.folder, errno);
  detail::check_registry_folder(st, at.folder, at.file);
  if (!at.link.empty()) {
    // Whoever can write the link's folder can point the link at a file of their choice.
    std::string link_folder = resolved(parent_of(at.link));
    if (!link_folder.empty() && ::stat(link_folder.c_str(), &st) == 0)
      detail::check_registry_folder(st, link_folder, at.link);
  }
  return folder;
}

// The counter of a registry file, mapped read-only; null where the lock file does not exist
// yet, cannot be mapped or belongs to someone who may not own a registry (neither this user
// nor root), and then every look takes a stat.
uint64_t* map_counter(const std::string& lock_file) {
  const UniqueFd fd(::open(lock_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return nullptr;
  struct stat st;
  void* mapped = MAP_FAILED;
  if (::fstat(fd.get(), &st) == 0 &&
      detail::is_trusted_lock(st, st.st_uid == 0 ? 0 : ::geteuid()) &&
      st.st_size >= static_cast<off_t>(kCounterBytes))
    mapped = ::mmap(nullptr, kCounterBytes, PROT_READ, MAP_SHARED, fd.get(), 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<uint64_t*>(mapped);
}

struct Cache {
  std::mutex mutex;
  bool valid = false;
  std::string path;
  bool missing = false;
  bool trusted = false;
  FileStamp stamp;
  std::shared_ptr<const Hive> hive;
  // The counter of the lock file `lock`, the value it had at the last full look, and when
  // that was.
  std::string lock;
  uint64_t* counter = nullptr;
  uint64_t generation = 0;
  long long checked_at = 0;

  // Every lock file's counter mapped so far, by name. A counter stays mapped for the rest of
  // the process, as a thread's last snapshot (see LastSnapshot) reads it without this lock: a
  // registry file that a process uses costs one page, however often it comes back to it.
  std::vector<std::pair<std::string, uint64_t*>> mapped;

  void watch(const Location& at) {
    std::string file = at.lock_file();
    if (counter && lock == file) return;
    counter = nullptr;
    for (const auto& [name, kept] : mapped)
      if (name == file) counter = kept;
    if (!counter && (counter = map_counter(file))) mapped.emplace_back(file, counter);
    lock = file;
  }
};

// Counts forget_cached(): a thread's last snapshot holds only while it has not moved.
std::atomic<uint64_t> forgotten_count{0};

Cache& cache() {
  static Cache* instance = new Cache;  // never destroyed: readers may run during exit
  return *instance;
}

void forget_cached() {
  Cache& c = cache();
  std::lock_guard cache_lock(c.mutex);
  c.valid = false;
  c.hive.reset();
  forgotten_count.fetch_add(1, std::memory_order_release);
}

struct FileContent {
  bool missing = false;
  FileStamp stamp;
  std::string text;
  mode_t mode = 0644;
};

// Reads the registry beneath its folder, without following a link and without waiting on a
// FIFO or a device, and refuses a file that others could have changed.
FileContent read_registry(int folder, const Location& at, HRESULT code) {
  FileContent content;
  UniqueFd fd(folder < 0 ? -1
                         : ::openat(folder, at.name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (folder < 0 || errno == ENOENT || (errno == ELOOP && at.dangling)) {
      content.missing = true;
      return content;
    }
    if (errno == ELOOP)
      fail(code, "The registry " + at.file + " became a link while it was opened");
    fail_errno(code, "Cannot open the registry " + at.file, errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) fail_errno(code, "Cannot read the registry " + at.file, errno);
  if (!S_ISREG(st.st_mode)) fail(code, "The registry " + at.file + " is not a regular file");
  detail::check_registry_file(st, at.file);
  content.stamp = FileStamp::of(st);
  content.mode = st.st_mode & 07777;
  content.text.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno(code, "Cannot read the registry " + at.file, errno);
    if (n == 0) break;
    content.text.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

void make_folders(const std::string& folder) {
  if (folder.empty() || folder == "/" || folder == ".") return;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      fail(REGDB_E_WRITEREGDB, "The registry's folder " + folder + " is not a folder");
    return;
  }
  make_folders(parent_of(folder));
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    fail_errno(REGDB_E_WRITEREGDB, "Cannot create the registry's folder " + folder, errno);
}

// The registry's lock file, opened (and made, the first time) without following a link. It
// must be the registry owner's own regular file: one that is a link or a second name of
// another file would have that file's first bytes counted up by every write.
UniqueFd open_lock(int folder, const Location& at) {
  // A registry that is refused gets no lock made beside it.
  struct stat registry;
  bool exists = ::fstatat(folder, at.name.c_str(), &registry, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISREG(registry.st_mode)) detail::check_registry_file(registry, at.file);
  uid_t owner = exists ? registry.st_uid : ::geteuid();
  std::string lock_name = at.name + ".lock";
  UniqueFd lock(::openat(folder, lock_name.c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (lock.get() < 0 && errno == ELOOP)
    throw ComError(E_ACCESSDENIED, wide("The registry's lock " + at.lock_file() +
                                        " is a symbolic link: refusing it"));
  if (lock.get() < 0)
    fail_errno(REGDB_E_WRITEREGDB, "Cannot open the registry's lock " + at.lock_file(), errno);
  struct stat st;
  if (::fstat(lock.get(), &st) != 0)
    fail_errno(REGDB_E_WRITEREGDB, "Cannot read the registry's lock " + at.lock_file(), errno);
  if (!detail::is_trusted_lock(st, owner))
    throw ComError(E_ACCESSDENIED,
                   wide("The registry's lock " + at.lock_file() +
                        " is not a regular file of the registry's owner (user " +
                        std::to_string(owner) + ") with no other name: refusing it"));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      fail_errno(REGDB_E_WRITEREGDB, "Cannot lock the registry " + at.lock_file(), errno);
  }
  return lock;
}

// A writer's temporary file: the registry's name, this mark and six random letters.
constexpr std::string_view kTemporaryMark = ".new-";
constexpr size_t kTemporaryLetters = 6;

bool is_temporary_of(std::string_view entry, const Location& at) {
  return entry.size() == at.name.size() + kTemporaryMark.size() + kTemporaryLetters &&
         entry.substr(0, at.name.size()) == at.name &&
         entry.substr(at.name.size(), kTemporaryMark.size()) == kTemporaryMark;
}

// Every writer holds the lock from before it makes its temporary file until that file is
// renamed or removed, so a temporary found under the lock is one that a killed writer left.
// Removing them is tidying: one that cannot be removed does no harm and is left.
void remove_stale_temporaries(int folder, const Location& at) {
  UniqueFd copy(::dup(folder));
  if (!copy) return;
  DIR* listing = ::fdopendir(copy.get());
  if (!listing) return;
  copy.release();  // the listing owns it now and closedir closes it
  while (const dirent* entry = ::readdir(listing)) {
    struct stat st;
    if (is_temporary_of(entry->d_name, at) &&
        ::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(listing);
}

// A new temporary file beside the registry, made without following links; its name in `name`.
UniqueFd create_temporary(int folder, const Location& at, std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kTemporaryLetters] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      fail_errno(REGDB_E_WRITEREGDB, "Cannot name a new registry file in " + at.folder, errno);
    name = at.name + std::string(kTemporaryMark);
    for (unsigned char r : random) name.push_back(kLetters[r % (sizeof kLetters - 1)]);
    UniqueFd fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() >= 0 || errno != EEXIST) {
      if (fd.get() < 0)
        fail_errno(REGDB_E_WRITEREGDB, "Cannot create a new registry file in " + at.folder, errno);
      return fd;
    }
  }
  fail(REGDB_E_WRITEREGDB,
       "Cannot create a new registry file in " + at.folder + ": every name tried is taken");
}

void write_all(int fd, const std::string& text, const std::string& file) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno(REGDB_E_WRITEREGDB, "Cannot write the registry " + file, errno);
    done += static_cast<size_t>(n);
  }
}

// Puts `text` in place of the registry: a new file beside it, synced and renamed over it, so
// the name always holds a whole file, old or new.
void replace_file(int folder, const Location& at, const std::string& text, mode_t mode) {
  std::string name;
  UniqueFd fd = create_temporary(folder, at, name);
  std::string temporary = at.folder + "/" + name;
  try {
    if (::fchmod(fd.get(), mode) != 0)
      fail_errno(REGDB_E_WRITEREGDB, "Cannot set the mode of " + temporary, errno);
    write_all(fd.get(), text, temporary);
    if (::fsync(fd.get()) != 0) fail_errno(REGDB_E_WRITEREGDB, "Cannot sync " + temporary, errno);
    if (::close(fd.release()) != 0)
      fail_errno(REGDB_E_WRITEREGDB, "Cannot write the registry " + temporary, errno);
    if (::renameat(folder, name.c_str(), folder, at.name.c_str()) != 0)
      fail_errno(REGDB_E_WRITEREGDB, "Cannot replace the registry " + at.file, errno);
  } catch (...) {
    ::unlinkat(folder, name.c_str(), 0);
    throw;
  }
}

// The rename is durable only once the folder is synced; until then a crash may bring the old
// file back, so a failed sync fails the write.
void sync_folder(int folder, const Location& at) {
  if (::fsync(folder) != 0)
    fail_errno(REGDB_E_WRITEREGDB,
               "Cannot sync the registry's folder " + at.folder +
                   " (the new registry is in place but may not survive a crash)",
               errno);
}

// Bumps the counter in the lock file that `fd` holds locked.
void announce_change(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  if (st.st_size < static_cast<off_t>(kCounterBytes) &&
      ::ftruncate(fd, static_cast<off_t>(kCounterBytes)) != 0)
    return;  // readers without a counter stat the file on every look instead
  void* mapped = ::mmap(nullptr, kCounterBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return;
  std::atomic_ref<uint64_t>(*static_cast<uint64_t*>(mapped))
      .fetch_add(1, std::memory_order_release);
  ::munmap(mapped, kCounterBytes);
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  fail(REGDB_E_READREGDB, "No home folder to keep the registry in: set OSTREL_REGISTRY");
}

// The file that use_only() named; empty before it is called. `named` lets every read skip the
// lock in the usual case, a process that never calls use_only().
struct SoleFile {
  std::mutex mutex;
  std::string file;
  std::atomic<bool> named{false};
};

SoleFile& sole_file() {
  static SoleFile* instance = new SoleFile;
  return *instance;
}

// Whether use_only() named a file; `out` receives it then.
bool sole_file_name(std::string& out) {
  SoleFile& sole = sole_file();
  if (!sole.named.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(sole.mutex);
  if (sole.file.empty()) return false;
  out.assign(sole.file);
  return true;
}

// The registry's two settings, OSTREL_REGISTRY and OSTREL_SYSTEM_REGISTRY (null where unset),
// found in one pass over the environment as getenv would find each: every read of the registry
// reads them afresh, because a host may point the registry elsewhere between two lookups.
struct Settings {
  const char* user = nullptr;
  const char* system = nullptr;
};

Settings read_settings() {
  constexpr std::string_view kPrefix = "OSTREL_";
  constexpr std::string_view kUser = "REGISTRY=";
  constexpr std::string_view kSystem = "SYSTEM_REGISTRY=";
  Settings found;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* text = *entry;
    if (text[0] != 'O' || std::strncmp(text, kPrefix.data(), kPrefix.size()) != 0) continue;
    text += kPrefix.size();
    if (!found.user && std::strncmp(text, kUser.data(), kUser.size()) == 0)
      found.user = text + kUser.size();
    else if (!found.system && std::strncmp(text, kSystem.data(), kSystem.size()) == 0)
      found.system = text + kSystem.size();
    if (found.user && found.system) break;
  }
  return found;
}

// path() into `out`, whose storage is reused, for `chosen`, the setting OSTREL_REGISTRY (null:
// unset). Whether the file is the one that use_only() named.
bool path_into(std::string& out, const char* chosen) {
  if (sole_file_name(out)) return true;
  if (chosen && *chosen) {
    out.assign(chosen);
    return false;
  }
  // A relative XDG_DATA_HOME is invalid by its definition and ignored.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && data_home[0] == '/')
    out.assign(data_home);
  else
    out.assign(home_folder()).append("/.local/share");
  out.append("/ostrel/registry.reg");
  return false;
}

std::vector<std::string> split_folders(std::string_view list) {
  std::vector<std::string> folders;
  while (!list.empty()) {
    const size_t colon = list.find(':');
    if (colon != 0) folders.emplace_back(list.substr(0, colon));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

}  // namespace

std::string path() {
  std::string file;
  path_into(file, std::getenv("OSTREL_REGISTRY"));
  return file;
}

namespace {

// How long the hive a look handed out is what the next look would hand out again: until the
// clock reading `until` (0: not past this look), while `*counter` still reads `generation`.
struct Freshness {
  long long until = 0;
  uint64_t* counter = nullptr;
  uint64_t generation = 0;
};

// The user's file, parsed, re-read only when it changes. `fresh` receives how long the answer
// holds as it is.
std::shared_ptr<const Hive> user_snapshot(const std::string& file, long long now,
                                          Freshness& fresh) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  auto answer = [&] {
    // The next look reuses this hive only from a trusted look and a mapped counter.
    fresh = c.trusted && c.counter ? Freshness{c.checked_at + kRecheckNs, c.counter, c.generation}
                                   : Freshness{};
    return c.hive;
  };
  if (c.valid && c.trusted && c.path == file && c.counter &&
      load_counter(c.counter) == c.generation && now - c.checked_at < kRecheckNs)
    return answer();

  // The counter is read before the file, so a write that lands during this look shows up
  // as a moved counter at the next one.
  Location at = locate(file);
  c.watch(at);
  uint64_t generation = c.counter ? load_counter(c.counter) : 0;
  struct stat st;
  bool exists = ::stat(at.file.c_str(), &st) == 0;
  if (!exists && errno != ENOENT)
    fail_errno(REGDB_E_READREGDB, "Cannot read the registry " + at.file, errno);
  if (c.valid && c.trusted && c.path == file &&
      (exists ? !c.missing && c.stamp == FileStamp::of(st) : c.missing)) {
    c.generation = generation;
    c.checked_at = now;
    return answer();
  }

  timespec read_at;
  ::clock_gettime(CLOCK_REALTIME, &read_at);
  c.valid = false;
  UniqueFd folder = open_folder(at, REGDB_E_READREGDB);
  FileContent content = read_registry(folder.get(), at, REGDB_E_READREGDB);
  auto hive = std::make_shared<const Hive>(content.missing ? Hive() : parse(content.text, at.file));
  trace_registry("read", at.file, *hive);
  c.valid = true;
  c.path = file;
  c.missing = content.missing;
  c.stamp = content.stamp;
  c.trusted = content.missing || !is_racy(content.stamp.ctime, read_at);
  c.hive = hive;
  c.generation = generation;
  c.checked_at = now;
  return answer();
}

// The user's file over the machine's, rebuilt when either changes.
struct LayeredCache {
  std::mutex mutex;
  std::shared_ptr<const Hive> user;
  std::string user_file;
  std::shared_ptr<const detail::LayeredHive> system;
  std::shared_ptr<const detail::LayeredHive> layered;
};

LayeredCache& layered_cache() {
  static LayeredCache* instance = new LayeredCache;  // never destroyed: readers may run during exit
  return *instance;
}

// Which file each subtree came from, once for every new combination.
void trace_origins(const detail::LayeredHive& layered, const std::string& user_file,
                   const detail::LayeredHive& system) {
  for (const auto& entry : layered.origins) {
    // Named here, not bound: a lambda may not capture a structured binding before C++20's
    // later revisions, which clang 14 does not have.
    const auto& folded = entry.first;
    const auto& origin = entry.second;
    if (detail::subtree_of(origin.key).empty()) continue;  // "CLSID" and the like
    trace::emit(trace::Channel::kRegistry, [&] {
      std::string line =
          "key " + utf16_to_utf8_lossy(origin.key) + " from " + trace::path_text(origin.file);
      auto beneath = system.origins.find(folded);
      if (origin.file == user_file && beneath != system.origins.end())
        line += " (over " + trace::path_text(beneath->second.file) + ")";
      return line;
    });
  }
}

// This thread's last snapshot and what it was read for: the user's file by name (and whether
// use_only() named it), the machine's setting as text, and how long both caches were sure to
// hand out the same again. A look for the same names before then, with the user's counter
// unmoved and nothing forgotten since, gets the same snapshot without the caches' locks, as
// the caches themselves would give it. `asked` is where each look makes the name it asks for,
// storage reused from read to read.
struct LastSnapshot {
  std::string asked;
  bool asked_sole = false;
  std::string user_file;
  bool sole = false;
  bool system_set = false;
  std::string system_setting;
  Freshness fresh;
  uint64_t forgotten = 0;
  std::shared_ptr<const detail::LayeredHive> layered;

  bool holds(const Settings& settings, long long now) const {
    return layered && now < fresh.until &&
           forgotten == forgotten_count.load(std::memory_order_acquire) &&
           load_counter(fresh.counter) == fresh.generation && asked_sole == sole &&
           asked == user_file &&
           (sole ||
            (settings.system ? system_set && system_setting == settings.system : !system_set));
  }
  void keep(const Settings& settings, const Freshness& user, long long system_until,
            uint64_t forgotten_before, const std::shared_ptr<const detail::LayeredHive>& hive) {
    user_file = asked;
    sole = asked_sole;
    fresh = user;
    if (!sole) fresh.until = std::min(fresh.until, system_until);
    system_set = settings.system != nullptr;
    system_setting.assign(system_set ? settings.system : "");
    forgotten = forgotten_before;
    layered = hive;
  }
};

std::shared_ptr<const detail::LayeredHive> layered_snapshot() {
  const Settings settings = read_settings();
  const long long now = coarse_now_ns();
  const uint64_t forgotten_before = forgotten_count.load(std::memory_order_acquire);
  std::string unkept;  // where this thread keeps no storage any more (it is ending)
  LastSnapshot* last = com::detail::thread_memo<LastSnapshot>();
  std::string& user_file = last ? last->asked : unkept;
  const bool sole = path_into(user_file, settings.user);
  if (last) {
    last->asked_sole = sole;
    if (last->holds(settings, now)) return last->layered;
    last->layered.reset();
  }
  Freshness user_fresh;
  std::shared_ptr<const Hive> user = user_snapshot(user_file, now, user_fresh);
  // One empty machine's registry for a process that uses one file only, so that the
  // combination below is reused.
  static const auto* none =
      new std::shared_ptr<const detail::LayeredHive>(std::make_shared<const detail::LayeredHive>());
  long long system_until = 0;
  std::shared_ptr<const detail::LayeredHive> system =
      sole ? *none : detail::system_hive(settings.system, now, &system_until);
  LayeredCache& c = layered_cache();
  std::lock_guard lock(c.mutex);
  if (!(c.layered && c.user == user && c.system == system && c.user_file == user_file)) {
    auto layered = std::make_shared<detail::LayeredHive>(*system);
    detail::lay_over(*layered, *user, user_file);
    if (!system->origins.empty()) trace_origins(*layered, user_file, *system);
    c.user = std::move(user);
    c.user_file = user_file;
    c.system = std::move(system);
    c.layered = std::move(layered);
  }
  if (last) last->keep(settings, user_fresh, system_until, forgotten_before, c.layered);
  return c.layered;
}

}  // namespace

std::vector<std::string> system_folders() {
  return detail::system_folders_for(std::getenv("OSTREL_SYSTEM_REGISTRY"));
}

std::vector<std::string> detail::system_folders_for(const char* chosen) {
  if (chosen) return split_folders(chosen);
  return {package_folder(), administrator_folder()};
}

void use_only(std::string file) {
  {
    SoleFile& sole = sole_file();
    std::lock_guard lock(sole.mutex);
    sole.file = std::move(file);
    sole.named.store(true, std::memory_order_release);
  }
  forget_cached();
}

std::string origin(std::u16string_view key) {
  return layered_snapshot()->origin_of(key);
}

std::shared_ptr<const Hive> snapshot() {
  std::shared_ptr<const detail::LayeredHive> layered = layered_snapshot();
  const Hive* hive = &layered->hive;
  return std::shared_ptr<const Hive>(std::move(layered), hive);
}

void update(const std::function<void(Hive&)>& change) {
  std::string named = path();
  make_folders(locate(named).folder);
  Location at = locate(named);
  UniqueFd folder = open_folder(at, REGDB_E_WRITEREGDB);
  if (folder.get() < 0)
    fail(REGDB_E_WRITEREGDB, "The registry's folder " + at.folder + " has gone away");
  UniqueFd lock = open_lock(folder.get(), at);
  remove_stale_temporaries(folder.get(), at);

  // Under the lock the file is read afresh: another process may have written it a moment ago.
  FileContent content = read_registry(folder.get(), at, REGDB_E_WRITEREGDB);
  Hive hive;
  if (!content.missing) {
    try {
      hive = parse(content.text, at.file);
    } catch (const ComError& e) {
      throw ComError(REGDB_E_WRITEREGDB, e.description() + u"; the registry was left unchanged");
    }
  }
  Hive before = hive;
  change(hive);
  if (hive == before) return;
  replace_file(folder.get(), at, format(hive), content.missing ? 0644 : content.mode);
  trace_registry("wrote", at.file, hive);
  announce_change(lock.get());
  forget_cached();
  sync_folder(folder.get(), at);
}

std::optional<Value> query_value(std::u16string_view key, std::u16string_view name) {
  return snapshot()->value(key, name);
}

std::vector<std::u16string> subkeys(std::u16string_view key) {
  return snapshot()->subkeys(key);
}

std::vector<std::pair<std::u16string, Value>> values(std::u16string_view key) {
  return snapshot()->values(key);
}

void create_key(std::u16string_view key) {
  update([&](Hive& hive) { hive.create_key(key); });
}

void set_value(std::u16string_view key, std::u16string_view name, Value value) {
  update([&](Hive& hive) { hive.set_value(key, name, value); });
}

bool delete_value(std::u16string_view key, std::u16string_view name) {
  bool removed = false;
  update([&](Hive& hive) { removed = hive.delete_value(key, name); });
  return removed;
}

bool delete_tree(std::u16string_view key) {
  bool removed = false;
  update([&](Hive& hive) { removed = hive.delete_tree(key); });
  return removed;
}

}  // namespace ostrel::com::registry
