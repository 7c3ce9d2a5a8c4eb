#include "fixture_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ostrel::testing {

bool exists(const std::string& path) {
  struct stat info;
  // A dangling link counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path);
}

}  // namespace ostrel::testing
