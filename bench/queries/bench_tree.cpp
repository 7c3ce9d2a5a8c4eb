/*
 * Makes the folders of files that the size benchmarks measure, with plain POSIX calls. MakeTree
 * and MakeFlatFolder each start a counter at zero and carry it through the files they write, so
 * sizes depend only on the order of creation and a rebuilt tree has the same total. A folder or
 * file that cannot be made ends the program with status 2.
 */
#include "bench_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ostrel::bench {
namespace {

constexpr int kTopFolders = 40;
constexpr int kSubfoldersEach = 49;
constexpr int kFilesPerFolder = 50;

void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(2);
}

uint64_t fill_folder(const std::string& folder, uint64_t& counter, int files = kFilesPerFolder) {
  static const std::string bytes(4096, 'x');
  uint64_t total = 0;
  for (int i = 0; i < files; ++i) {
    const std::string path = folder + "/f" + std::to_string(i);
    // 37 is odd, so 4,096 files in a row take each size from 0 to 4,095 once; counter 111 gives
    // 4107 % 4096 = 11 bytes. The largest size stays within the buffer.
    const size_t size = (counter++ * 37) % 4096;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) fail(path);
    if (::write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) fail(path);
    ::close(fd);
    total += size;
  }
  return total;
}

void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) fail(path);
}

}  // namespace

uint64_t MakeTree(const std::string& root) {
  make_folder(root);
  uint64_t counter = 0, total = 0;
  for (int t = 0; t < kTopFolders; ++t) {
    const std::string top = root + "/d" + std::to_string(t);
    make_folder(top);
    total += fill_folder(top, counter);
    for (int s = 0; s < kSubfoldersEach; ++s) {
      const std::string sub = top + "/s" + std::to_string(s);
      make_folder(sub);
      total += fill_folder(sub, counter);
    }
  }
  return total;
}

uint64_t MakeFlatFolder(const std::string& root, int files) {
  make_folder(root);
  uint64_t counter = 0;
  return fill_folder(root, counter, files);
}

}  // namespace ostrel::bench
