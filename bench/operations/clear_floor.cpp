// clear_floor FOLDER: removes the tree FOLDER making, per file, only the system calls that the
// tree clear cannot do without, and nothing else: no control, no service, no pump. A pump with
// nothing to run keeps the stretch, and a file's removal leaves the folder proved, so per
// file: the file's status for GetFile (answering the four attribute reads and DeleteFile's
// check as well), its stored flags once, the unlink; per folder the held folder's path proved
// to lead to it (lstat) once. It is the floor under the clear's time on this machine, timed
// beside rm -rf and the clear by alternate_clear.sh and compare_clear_copy.sh.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned int kStatusFields =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_CTIME;
constexpr long kGetXattrAtCall = 464;
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

struct Entry {
  std::string name;
  bool folder;
};

std::vector<Entry> list(int dir_fd) {
  std::vector<Entry> entries;
  int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return entries;
  alignas(8) char buffer[64 * 1024];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      auto* e = reinterpret_cast<struct dirent64*>(buffer + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      entries.push_back({e->d_name, e->d_type == DT_DIR});
    }
  }
  close(fd);
  return entries;
}

void remove_file(int dir_fd, const char* name) {
  struct statx st;
  char value[256];
  XattrArgs args{reinterpret_cast<uintptr_t>(value), sizeof value, 0};
  statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, kStatusFields, &st);
  syscall(kGetXattrAtCall, dir_fd, name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB", &args, sizeof args);
  unlinkat(dir_fd, name, 0);
}

bool clear(const std::string& dir_path, int dir_fd) {
  const std::vector<Entry> entries = list(dir_fd);
  struct stat folder;
  lstat(dir_path.c_str(), &folder);
  for (const Entry& e : entries)
    if (!e.folder) remove_file(dir_fd, e.name.c_str());
  for (const Entry& e : entries) {
    if (!e.folder) continue;
    int sub = openat(dir_fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return false;
    const bool cleared = clear(dir_path + "/" + e.name, sub);
    close(sub);
    if (!cleared || unlinkat(dir_fd, e.name.c_str(), AT_REMOVEDIR) != 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clear_floor FOLDER\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || !clear(argv[1], fd) || rmdir(argv[1]) != 0) {
    std::perror("clear_floor");
    return 1;
  }
  close(fd);
  return 0;
}
