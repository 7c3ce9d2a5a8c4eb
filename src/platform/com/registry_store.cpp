// The registry file: where it lives, the parsed copy that reads share, and the locked
// write-sync-rename transaction that every change goes through.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"
#include "registry_trace.h"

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

// The counter of a registry file, mapped read-only; null where the lock file does not exist
// yet or cannot be mapped, and then every look takes a stat.
uint64_t* map_counter(const std::string& lock_file, int flags) {
  int fd = ::open(lock_file.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  void* mapped = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(kCounterBytes))
    mapped = ::mmap(nullptr, kCounterBytes, flags == O_RDONLY ? PROT_READ : PROT_READ | PROT_WRITE,
                    MAP_SHARED, fd, 0);
  ::close(fd);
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
  // The counter of `path`, the value it had at the last full look, and when that was.
  uint64_t* counter = nullptr;
  uint64_t generation = 0;
  long long checked_at = 0;

  void watch(const std::string& file) {
    if (counter && path == file) return;
    if (counter) ::munmap(counter, kCounterBytes);
    counter = map_counter(file + ".lock", O_RDONLY);
  }
};

Cache& cache() {
  static Cache* instance = new Cache;  // never destroyed: readers may run during exit
  return *instance;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct FileContent {
  bool missing = false;
  FileStamp stamp;
  std::string text;
  mode_t mode = 0644;
};

FileContent read_file(const std::string& file, HRESULT code) {
  FileContent content;
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      content.missing = true;
      return content;
    }
    fail_errno(code, "Cannot open the registry " + file, errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) fail_errno(code, "Cannot read the registry " + file, errno);
  if (!S_ISREG(st.st_mode)) fail(code, "The registry " + file + " is not a regular file");
  content.stamp = FileStamp::of(st);
  content.mode = st.st_mode & 07777;
  content.text.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno(code, "Cannot read the registry " + file, errno);
    if (n == 0) break;
    content.text.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

std::string parent_of(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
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

void write_all(int fd, const std::string& text, const std::string& file) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno(REGDB_E_WRITEREGDB, "Cannot write the registry " + file, errno);
    done += static_cast<size_t>(n);
  }
}

// Puts `text` in place of `file`: a new file beside it, synced, renamed over, and the folder
// synced, so the name always holds a whole file, old or new.
void replace_file(const std::string& file, const std::string& text, mode_t mode) {
  std::string folder = parent_of(file);
  std::string temporary = file + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0)
    fail_errno(REGDB_E_WRITEREGDB, "Cannot create a new registry file in " + folder, errno);
  try {
    if (::fchmod(fd.get(), mode) != 0)
      fail_errno(REGDB_E_WRITEREGDB, "Cannot set the mode of " + temporary, errno);
    write_all(fd.get(), text, temporary);
    if (::fsync(fd.get()) != 0) fail_errno(REGDB_E_WRITEREGDB, "Cannot sync " + temporary, errno);
    if (::close(fd.release()) != 0)
      fail_errno(REGDB_E_WRITEREGDB, "Cannot write the registry " + temporary, errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0)
      fail_errno(REGDB_E_WRITEREGDB, "Cannot replace the registry " + file, errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// The file a write goes to: a link named as the registry is followed, so the rename replaces
// the file it points at instead of the link.
std::string write_target(const std::string& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(file.c_str(), nullptr);
    if (resolved) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return file;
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

}  // namespace

std::string path() {
  const char* chosen = std::getenv("OSTREL_REGISTRY");
  if (chosen && *chosen) return chosen;
  // A relative XDG_DATA_HOME is invalid by its definition and ignored.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::string base =
      data_home && data_home[0] == '/' ? std::string(data_home) : home_folder() + "/.local/share";
  return base + "/ostrel/registry.reg";
}

std::shared_ptr<const Hive> snapshot() {
  std::string file = path();
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  long long now = coarse_now_ns();
  if (c.valid && c.trusted && c.path == file && c.counter &&
      load_counter(c.counter) == c.generation && now - c.checked_at < kRecheckNs)
    return c.hive;

  // The counter is read before the file, so a write that lands during this look shows up
  // as a moved counter at the next one.
  c.watch(file);
  uint64_t generation = c.counter ? load_counter(c.counter) : 0;
  struct stat st;
  bool exists = ::stat(file.c_str(), &st) == 0;
  if (!exists && errno != ENOENT)
    fail_errno(REGDB_E_READREGDB, "Cannot read the registry " + file, errno);
  if (c.valid && c.trusted && c.path == file &&
      (exists ? !c.missing && c.stamp == FileStamp::of(st) : c.missing)) {
    c.generation = generation;
    c.checked_at = now;
    return c.hive;
  }

  timespec read_at;
  ::clock_gettime(CLOCK_REALTIME, &read_at);
  c.valid = false;
  FileContent content = read_file(file, REGDB_E_READREGDB);
  auto hive = std::make_shared<const Hive>(content.missing ? Hive() : parse(content.text, file));
  trace_registry("read", file, *hive);
  c.valid = true;
  c.path = file;
  c.missing = content.missing;
  c.stamp = content.stamp;
  c.trusted = content.missing || !is_racy(content.stamp.ctime, read_at);
  c.hive = hive;
  c.generation = generation;
  c.checked_at = now;
  return hive;
}

void update(const std::function<void(Hive&)>& change) {
  std::string file = write_target(path());
  make_folders(parent_of(file));
  std::string lock_file = file + ".lock";
  FileDescriptor lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lock.get() < 0)
    fail_errno(REGDB_E_WRITEREGDB, "Cannot open the registry's lock " + lock_file, errno);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      fail_errno(REGDB_E_WRITEREGDB, "Cannot lock the registry " + lock_file, errno);
  }

  // Under the lock the file is read afresh: another process may have written it a moment ago.
  FileContent content = read_file(file, REGDB_E_WRITEREGDB);
  Hive hive;
  if (!content.missing) {
    try {
      hive = parse(content.text, file);
    } catch (const ComError& e) {
      throw ComError(REGDB_E_WRITEREGDB, e.description() + u"; the registry was left unchanged");
    }
  }
  Hive before = hive;
  change(hive);
  if (hive == before) return;
  replace_file(file, format(hive), content.missing ? 0644 : content.mode);
  trace_registry("wrote", file, hive);
  announce_change(lock.get());
  Cache& c = cache();
  std::lock_guard cache_lock(c.mutex);
  c.valid = false;
  c.hive.reset();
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
