#include "registry/registry_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

#include "ostrel/com/error.h"
#include "ostrel/com/unique_fd.h"
#include "registry/registry_trace.h"
#include "registry/registry_trust.h"

#ifndef OSTREL_PACKAGE_REGISTRY_DIR
#define OSTREL_PACKAGE_REGISTRY_DIR "/usr/lib/ostrel/registry.d"
#endif
#ifndef OSTREL_ADMIN_REGISTRY_DIR
#define OSTREL_ADMIN_REGISTRY_DIR "/etc/ostrel/registry.d"
#endif

namespace ostrel::com::registry {
namespace detail {
namespace {

[[noreturn]] void fail_errno(const std::string& what, int error) {
  throw ComError(REGDB_E_READREGDB, utf8_to_utf16_lossy(what + ": " + std::strerror(error)));
}

// One version of a file or folder; see FileStamp in registry_store.cpp, whose reasoning holds
// here too.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static Stamp of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const Stamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct DropIn {
  std::string name;  // in its folder, which sorts the files
  std::string path;
  Stamp stamp;
  bool operator==(const DropIn& o) const { return path == o.path && stamp == o.stamp; }
};

// What the folders held at one look: each existing folder's stamp and the files in effect.
struct Scan {
  std::vector<std::pair<std::string, Stamp>> folders;
  std::vector<DropIn> files;
  bool operator==(const Scan& o) const { return folders == o.folders && files == o.files; }
};

bool is_drop_in_name(std::string_view name) {
  return name.size() > 4 && name.front() != '.' && name.substr(name.size() - 4) == ".reg";
}

// The drop-in files of one folder, checked, by name.
void scan_folder(const std::string& folder, Scan& scan) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    fail_errno("Cannot open the machine's registry folder " + folder, errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    fail_errno("Cannot read the machine's registry folder " + folder, errno);
  check_system_folder(st, folder);
  scan.folders.emplace_back(folder, Stamp::of(st));
  UniqueFd listing_fd(::dup(fd.get()));
  DIR* listing = listing_fd.get() < 0 ? nullptr : ::fdopendir(listing_fd.get());
  if (!listing) fail_errno("Cannot list the machine's registry folder " + folder, errno);
  listing_fd.release();  // closedir closes it
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing))
    if (is_drop_in_name(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since the listing
      fail_errno("Cannot read the machine's registry file " + path, errno);
    }
    check_system_file(st, path);
    auto same_name = std::find_if(scan.files.begin(), scan.files.end(),
                                  [&](const DropIn& file) { return file.name == name; });
    if (same_name != scan.files.end()) scan.files.erase(same_name);
    scan.files.push_back({name, path, Stamp::of(st)});
  }
}

std::string read_drop_in(const DropIn& file) {
  UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) fail_errno("Cannot read the machine's registry file " + file.path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    fail_errno("Cannot read the machine's registry file " + file.path, errno);
  check_system_file(st, file.path);  // the file opened, whatever was scanned
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno("Cannot read the machine's registry file " + file.path, errno);
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

Scan scan_all(const std::vector<std::string>& folders) {
  Scan scan;
  for (const std::string& folder : folders) scan_folder(folder, scan);
  std::stable_sort(scan.files.begin(), scan.files.end(),
                   [](const DropIn& a, const DropIn& b) { return a.name < b.name; });
  return scan;
}

// A file changed within the coarse clock's tick of the look could change again unseen: such a
// scan is not trusted for reuse (as the user's registry does).
constexpr long long kRacyWindowNs = 50'000'000;
constexpr long long kRecheckNs = 20'000'000;

long long ns(const timespec& t) {
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

bool is_racy(const Scan& scan, const timespec& read_at) {
  auto recent = [&](const Stamp& s) { return ns(s.ctime) >= ns(read_at) - kRacyWindowNs; };
  for (const auto& folder : scan.folders)
    if (recent(folder.second)) return true;
  for (const DropIn& file : scan.files)
    if (recent(file.stamp)) return true;
  return false;
}

struct SystemCache {
  std::mutex mutex;
  // OSTREL_SYSTEM_REGISTRY as last seen (nullopt: unset), and the folders it named.
  std::optional<std::string> setting;
  std::vector<std::string> folders;
  Scan scan;
  bool trusted = false;
  long long checked_at = 0;
  std::shared_ptr<const LayeredHive> hive;
};

SystemCache& cache() {
  static SystemCache* instance = new SystemCache;  // never destroyed: readers may run during exit
  return *instance;
}

}  // namespace

std::shared_ptr<const LayeredHive> system_hive(const char* chosen, long long now,
                                               long long* fresh_until) {
  SystemCache& c = cache();
  std::lock_guard lock(c.mutex);
  // Until the look has aged, the same setting gets the same hive, whatever any thread asks.
  auto fresh = [&] {
    if (fresh_until) *fresh_until = c.trusted ? c.checked_at + kRecheckNs : 0;
    return c.hive;
  };
  // Every read of the registry comes here: the setting is compared as text, and the folders
  // are looked at again only once the last look has aged.
  const bool same_setting = chosen ? c.setting && *c.setting == chosen : !c.setting;
  if (c.hive && c.trusted && same_setting && now - c.checked_at < kRecheckNs) return fresh();

  std::vector<std::string> folders = system_folders_for(chosen);
  timespec read_at;
  ::clock_gettime(CLOCK_REALTIME, &read_at);
  Scan scan = scan_all(folders);
  if (!(c.hive && c.trusted && c.folders == folders && scan == c.scan)) {
    auto layered = std::make_shared<LayeredHive>();
    for (const DropIn& file : scan.files) {
      Hive hive = parse(read_drop_in(file), file.path);
      trace_registry("read", file.path, hive);
      lay_over(*layered, hive, file.path);
    }
    c.hive = std::move(layered);
  }
  c.setting = chosen ? std::optional<std::string>(chosen) : std::nullopt;
  c.folders = std::move(folders);
  c.scan = std::move(scan);
  c.trusted = !is_racy(c.scan, read_at);
  c.checked_at = now;
  return fresh();
}

}  // namespace detail

std::string package_folder() {
  return OSTREL_PACKAGE_REGISTRY_DIR;
}

std::string administrator_folder() {
  return OSTREL_ADMIN_REGISTRY_DIR;
}

}  // namespace ostrel::com::registry
