/*
 * Puts the working directory in front of a relative path, then rebuilds the path component by
 * component as text.
 */
#include "libraries/library_path.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace ostrel::hostkit {

std::string absolute_library_path(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    std::vector<char> buffer(4096);
    // ERANGE means the buffer is too small, so it is doubled and the call repeated; other errors
    // throw.
    while (!::getcwd(buffer.data(), buffer.size())) {
      if (errno != ERANGE) throw std::runtime_error("cannot find the working directory");
      buffer.resize(buffer.size() * 2);
    }
    full = std::string(buffer.data()) + "/" + full;
  }
  std::string out;
  size_t at = 0;
  while (at < full.size()) {
    size_t next = full.find('/', at);
    if (next == std::string::npos) next = full.size();
    const std::string component = full.substr(at, next - at);
    // "/a//b/./c/" comes out as "/a/b/c".
    if (!component.empty() && component != ".") out += "/" + component;
    at = next + 1;
  }
  return out.empty() ? "/" : out;
}

}  // namespace ostrel::hostkit
