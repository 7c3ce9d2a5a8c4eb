/*
 * Creates temporary folders for tests and reads, writes and checks the files in them. A
 * FixtureFolder owns its directory from construction to destruction. Failures to create, read or
 * write throw, while cleanup ignores errors because it runs in a destructor.
 */
#include "fixture_files.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ostrel::testing {
namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  // Zero keeps the walk going, so one entry that can't be removed does not stop the rest.
  return 0;
}

int make_writable(const char* path, const struct stat* info, int kind, struct FTW*) {
  // chmod follows links, so links are skipped to leave their targets alone. A mode of 0444 becomes
  // 0744.
  if (kind != FTW_SL) ::chmod(path, (info->st_mode & 07777) | S_IRWXU);
  return 0;
}

}  // namespace

FixtureFolder::FixtureFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error(std::strerror(errno));
  path_ = pattern;
}

FixtureFolder::~FixtureFolder() {
  // Tests leave read-only files and folders behind; without root, those must be opened up
  // before they can go.
  ::nftw(path_.c_str(), make_writable, 16, FTW_PHYS);
  ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat info;
  // A dangling link counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path);
}

}  // namespace ostrel::testing
