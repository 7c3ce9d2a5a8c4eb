/*
 * Gives a test a fresh temporary folder and a file-system object, with helpers that look at the
 * disk directly, so that results can be checked without the service. SetUp fills root_, from which
 * at() builds its paths. TearDown resets the hooks, drops the service object and restores the
 * environment before it removes the folder and checks that it is gone.
 */
#include "service_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ostrel/scripting/test_hooks.h"
#include "paths/name_text.h"

namespace ostrel::scripting::testing {

com::Bstr path_text(const std::string& bytes) {
  return com::Bstr(bytes_to_utf16(bytes));
}

std::string bytes_of(BSTR text) {
  // The length comes from the BSTR, so embedded NULs are kept; a null BSTR has length 0 and reads
  // as empty.
  auto bytes = utf16_to_bytes({text ? text : u"", SysStringLen(text)});
  return bytes ? *bytes : "<ill-formed>";
}

void make_folder(const std::string& path) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

void set_stored(const std::string& path, const std::string& bytes) {
  ASSERT_EQ(lsetxattr(path.c_str(), "user.DOSATTRIB", bytes.data(), bytes.size(), 0), 0);
}

std::string stored(const std::string& path) {
  char buffer[512];
  // A value longer than the buffer makes the call fail, and so reads as "" just like an absent
  // one.
  ssize_t n = lgetxattr(path.c_str(), "user.DOSATTRIB", buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, size_t(n));
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Holding a descriptor rather than a path lets the destructor return even if the old folder is
// renamed meanwhile.
ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& dir)
    : before_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  EXPECT_GE(before_, 0);
  EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  EXPECT_EQ(fchdir(before_), 0);
  close(before_);
}

void ServiceTest::SetUp() {
  Hooks() = TestHooks{};
  root_ = folder_.emplace("fso-test-").path();
  ASSERT_EQ(CreateFileSystem(fs::IFileSystem::iid, fso_.put_void()), S_OK);
}

void ServiceTest::TearDown() {
  Hooks() = TestHooks{};
  fso_ = nullptr;
  while (!env_.empty()) env_.pop_back();
  folder_.reset();  // also the trees deeper than the path limit that some tests build
  if (exists(root_)) ADD_FAILURE() << "cleanup of " << root_;
}

com::ComPtr<fs::IFile> ServiceTest::file(const std::string& path) {
  com::ComPtr<fs::IFile> f;
  EXPECT_EQ(fso_->GetFile(path_text(path).get(), f.put()), S_OK) << path;
  return f;
}

com::ComPtr<fs::IFolder> ServiceTest::folder(const std::string& path) {
  com::ComPtr<fs::IFolder> f;
  EXPECT_EQ(fso_->GetFolder(path_text(path).get(), f.put()), S_OK) << path;
  return f;
}

LONG ServiceTest::attributes_of(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link goes to file() even when it leads to a folder.
  if (lstat(path.c_str(), &st) != 0) return -1;
  LONG value = -1;
  if (S_ISDIR(st.st_mode)) {
    auto f = folder(path);
    if (f) {
      EXPECT_EQ(f->get_Attributes(&value), S_OK);
    }
  } else {
    auto f = file(path);
    if (f) {
      EXPECT_EQ(f->get_Attributes(&value), S_OK);
    }
  }
  return value;
}

}  // namespace ostrel::scripting::testing
