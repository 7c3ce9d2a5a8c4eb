// Folder.Size: the apparent size of every file in the tree, links not followed, counted by
// a parallel walk.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "calls/errors.h"
#include "operations/operations.h"
#include "walks/parallel_walk.h"
#include "walks/tree_walk.h"

namespace ostrel::scripting {
namespace {

class SizeVisitor final : public ParallelWalkVisitor {
 public:
  int entry(int dir_fd, const char* name, uint64_t& sum) override {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode)) sum += static_cast<uint64_t>(st.st_size);
    return 0;
  }
};

}  // namespace

uint64_t folder_size(const Location& folder) {
  int fd = open_folder_at(folder.dir_fd(), folder.at_name());
  if (fd < 0) fail_errno(errno == ELOOP ? ENOTDIR : errno, ItemKind::kFolder);
  SizeVisitor visitor;
  uint64_t total = 0;
  if (int err = parallel_walk(fd, "size", visitor, &total)) fail_errno(err, ItemKind::kFolder);
  return total;
}

}  // namespace ostrel::scripting
