#include "scratch.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "expect_failure.h"
#include "whole_files.h"

namespace ostrel::testing {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The kit's folders go under TMPDIR, and removing one never follows a link out of it: a link
// to a folder outside goes, what it points at stays, read-only folders inside go too.
TEST(ScratchKit, FoldersHonourTmpdirAndRemovalStaysInside) {
  ScratchFolder base("kit-base-");
  ScratchFolder outside("kit-outside-");
  ASSERT_TRUE(make_sparse_file(outside / "kept.bin", 4096));

  std::string made;
  {
    ScopedEnv tmpdir("TMPDIR", base.path());
    ScratchFolder inner("kit-");
    made = inner.path();
    EXPECT_EQ(made.rfind(base.path() + "/kit-", 0), 0u) << made;
    ASSERT_EQ(::symlink(outside.path().c_str(), (inner / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((inner / "locked").c_str(), 0755), 0);
    ASSERT_TRUE(make_sparse_file(inner / "locked/big.bin", off_t(1) << 32));
    ASSERT_EQ(::chmod((inner / "locked").c_str(), 0500), 0);
  }
  EXPECT_FALSE(exists(made));
  EXPECT_TRUE(exists(outside / "kept.bin"));
  struct stat st {};
  ASSERT_EQ(::stat((outside / "kept.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4096);
  EXPECT_EQ(st.st_blocks, 0);
}

// A tree twice as deep as PATH_MAX, as the deep-tree tests leave behind, goes with the folder.
TEST(ScratchKit, RemovalReachesBelowThePathLimit) {
  std::string made;
  {
    ScratchFolder folder("kit-deep-");
    made = folder.path();
    int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < PATH_MAX; ++level) {  // "d/" a level
      ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      ASSERT_GE(next, 0);
      fd = next;
    }
    const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    ::close(file);
    ::close(fd);
  }
  EXPECT_FALSE(exists(made));
}

// As a user other than root, whom the kernel holds to the permission bits, a folder the test
// closed to its owner (no bits at all, or read and search only) still goes.
TEST(ScratchKit, RemovalOpensUpFoldersClosedToTheirOwner) {
  constexpr uid_t kNobody = 65534;
  ScratchFolder base("kit-user-");
  ASSERT_EQ(::chown(base.path().c_str(), kNobody, kNobody), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(2);
    ::setenv("TMPDIR", base.path().c_str(), 1);  // this process only, which ends here
    std::string made;
    {
      ScratchFolder folder("kit-");
      made = folder.path();
      if (::mkdir((folder / "closed").c_str(), 0755) != 0 ||
          ::mkdir((folder / "closed/inner").c_str(), 0755) != 0 ||
          !make_sparse_file(folder / "closed/inner/f", 10) ||
          ::mkdir((folder / "read-only").c_str(), 0755) != 0 ||
          !make_sparse_file(folder / "read-only/g", 10) ||
          ::chmod((folder / "closed/inner").c_str(), 0) != 0 ||
          ::chmod((folder / "closed").c_str(), 0) != 0 ||
          ::chmod((folder / "read-only").c_str(), 0500) != 0)
        ::_exit(3);
    }
    ::_exit(exists(made) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody, 3: no fixture, 1: left";
}

TEST(ScratchKit, EnvironmentScopesRestoreWhatWasThere) {
  ::unsetenv("OSTREL_KIT_PROBE");
  {
    ScopedEnv set("OSTREL_KIT_PROBE", "one");
    {
      ScopedEnv cleared = ScopedEnv::unset("OSTREL_KIT_PROBE");
      EXPECT_EQ(std::getenv("OSTREL_KIT_PROBE"), nullptr);
    }
    EXPECT_STREQ(std::getenv("OSTREL_KIT_PROBE"), "one");
  }
  EXPECT_EQ(std::getenv("OSTREL_KIT_PROBE"), nullptr);
}

TEST(ScratchKit, FailsWithTellsEveryWayACallCanMiss) {
  const auto throws = [](HRESULT code, const char16_t* text) {
    return [=] { throw com::ComError(code, text); };
  };
  EXPECT_TRUE(fails_with(throws(E_FAIL, u"x"), E_FAIL, u"x"));
  EXPECT_FALSE(fails_with(throws(E_FAIL, u"x"), E_FAIL, u"y"));
  EXPECT_FALSE(fails_with(throws(E_FAIL, u"x"), E_INVALIDARG, u"x"));
  EXPECT_FALSE(fails_with([] {}, E_FAIL, u"x"));
  EXPECT_FALSE(fails_with([] { throw std::runtime_error("other"); }, E_FAIL, u"x"));
  EXPECT_TRUE(fails_with(throws(E_FAIL, u"x"), E_FAIL));
  EXPECT_TRUE(fails_with(throws(E_FAIL, u"in /a/b"), E_FAIL, ::testing::HasSubstr("/a/")));
  EXPECT_FALSE(fails_with(throws(E_FAIL, u"in /a/b"), E_FAIL, ::testing::HasSubstr("/c/")));
  EXPECT_FALSE(fails_with(throws(E_INVALIDARG, u"/a/"), E_FAIL, ::testing::HasSubstr("/a/")));
  EXPECT_FALSE(fails_with(throws(E_FAIL, u"x"), E_INVALIDARG));
  EXPECT_FALSE(fails_with([] {}, E_FAIL));
}

// Whole files go back and forth byte for byte (a NUL and more than one read's worth), a write
// replaces what was there, and a file that cannot be read or written fails with what was
// done, its path and errno, never as an empty text.
TEST(ScratchKit, WholeFilesRoundTripAndFailWithThePathAndErrno) {
  ScratchFolder folder("kit-files-");
  std::string bytes(200000, 'x');
  bytes[7] = '\0';
  write_file(folder / "f.bin", bytes);
  EXPECT_EQ(read_file(folder / "f.bin"), bytes);
  write_file(folder / "f.bin", "short");
  EXPECT_EQ(read_file(folder / "f.bin"), "short");
  write_file(folder / "empty");
  EXPECT_EQ(read_file(folder / "empty"), "");

  auto message_of = [](auto call) {
    try {
      call();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  EXPECT_EQ(message_of([&] { read_file(folder / "missing"); }),
            "open " + (folder / "missing") + ": No such file or directory (errno 2)");
  EXPECT_EQ(message_of([&] { write_file(folder / "missing/f", "x"); }),
            "create " + (folder / "missing/f") + ": No such file or directory (errno 2)");
  EXPECT_EQ(message_of([&] { read_file(folder.path()); }),
            "read " + folder.path() + ": Is a directory (errno 21)");
}

}  // namespace
}  // namespace ostrel::testing
