// Files for end-to-end fixtures (the hosts' tests): a fresh folder removed with everything in
// it, and whole-file reads and writes that throw on failure.
#pragma once

#include <string>

namespace ostrel::testing {

// A folder made with mkdtemp under $TMPDIR (else /tmp), named `prefix` and six random
// characters, and removed, whatever it holds, at the end; removal never follows a link out of
// it, and read-only entries left by a test are opened up first.
class FixtureFolder {
 public:
  explicit FixtureFolder(const std::string& prefix);
  ~FixtureFolder();
  FixtureFolder(const FixtureFolder&) = delete;
  FixtureFolder& operator=(const FixtureFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);  // without following a final link
void make_folder(const std::string& path);

}  // namespace ostrel::testing
