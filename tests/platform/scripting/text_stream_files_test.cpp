// What a text stream does to the file system: a written file appears whole at Close and keeps
// what the replaced file had; links, special files and races are refused.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "items/place.h"
#include "ostrel/scripting/test_hooks.h"
#include "paths/held_folders.h"
#include "text_stream_fixture.h"

namespace ostrel::scripting::testing {
namespace {

struct stat status_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (auto* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

void write_line(ITextStream* s, std::u16string_view text) {
  com::Bstr value(text);
  ASSERT_EQ(s->WriteLine(value.get()), S_OK);
}

TEST_F(TextStreamTest, AWrittenFileAppearsWholeAtCloseKeepingWhatTheOldOneHad) {
  write_file(at("f.txt"), "old");
  chmod(at("f.txt").c_str(), 0640);
  ASSERT_EQ(chown(at("f.txt").c_str(), 65534, 65534), 0);
  set_stored(at("f.txt"), "0x22");
  const struct stat before = status_of(at("f.txt"));

  auto s = create("f.txt").stream;
  ASSERT_TRUE(s);
  write_line(s.get(), u"new");
  EXPECT_EQ(read_file(at("f.txt")), "old");  // not before Close
  EXPECT_EQ(entries(root_), std::vector<std::string>{"f.txt"});
  ASSERT_EQ(s->Close(), S_OK);

  EXPECT_EQ(read_file(at("f.txt")), "new\r\n");
  const struct stat after = status_of(at("f.txt"));
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  EXPECT_EQ(stored(at("f.txt")), "0x22");
  EXPECT_EQ(entries(root_), std::vector<std::string>{"f.txt"});
}

// Replacing a file of several links would part it from its other names: it is written in
// place, and every name shows the new text.
TEST_F(TextStreamTest, AFileOfSeveralLinksIsWrittenInPlace) {
  write_file(at("f.txt"), "old content");
  ASSERT_EQ(link(at("f.txt").c_str(), at("other.txt").c_str()), 0);
  const ino_t inode = status_of(at("f.txt")).st_ino;
  auto s = open("f.txt", text::kForWriting).stream;
  ASSERT_TRUE(s);
  write_line(s.get(), u"new");
  ASSERT_EQ(s->Close(), S_OK);
  EXPECT_EQ(status_of(at("f.txt")).st_ino, inode);
  EXPECT_EQ(read_file(at("other.txt")), "new\r\n");
}

// Another user may write a file of root's that it cannot replace: where the folder takes no
// new entries from it, or where the replacement could not be given root as its owner, the
// file is written in place and keeps its owner.
TEST_F(TextStreamTest, AFileWhoseOwnerCannotBeKeptIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the files to another user";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  make_folder(at("locked"));
  make_folder(at("open"));
  ASSERT_EQ(chmod(at("open").c_str(), 0777), 0);
  for (const char* name : {"locked/f.txt", "open/f.txt"}) {
    write_file(at(name), "old content");
    ASSERT_EQ(chmod(at(name).c_str(), 0666), 0);
  }
  const ino_t locked = status_of(at("locked/f.txt")).st_ino;
  const ino_t open = status_of(at("open/f.txt")).st_ino;

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(2);
    for (const char* name : {"locked/f.txt", "open/f.txt"}) {
      try {
        auto s = open_text_file(path(name), text::kForWriting, false, text::kTristateFalse);
        com::Bstr line(u"new");
        if (s->WriteLine(line.get()) != S_OK || s->Close() != S_OK) _exit(3);
      } catch (...) {
        _exit(4);
      }
    }
    _exit(0);
  }
  int wait_status;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  ASSERT_EQ(WEXITSTATUS(wait_status), 0);
  for (const char* name : {"locked/f.txt", "open/f.txt"}) {
    EXPECT_EQ(read_file(at(name)), "new\r\n") << name;
    EXPECT_EQ(status_of(at(name)).st_uid, 0u) << name;
  }
  EXPECT_EQ(status_of(at("locked/f.txt")).st_ino, locked);
  EXPECT_EQ(status_of(at("open/f.txt")).st_ino, open);
}

// Killed between writes, before Close: the old content stays, and no part of the new one is
// left anywhere. Killed after Close: the new content is there.
TEST_F(TextStreamTest, AKillBeforeCloseLeavesTheOldContentAndAfterItTheNew) {
  for (bool closed : {false, true}) {
    write_file(at("f.txt"), "old\r\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      auto s = create_text_file(path("f.txt"), true, false);
      com::Bstr line(std::u16string(100, u'n'));
      for (int i = 0; i < 20000; ++i) s->WriteLine(line.get());  // past several buffers
      if (closed) s->Close();
      if (write(ready[1], "x", 1) != 1) _exit(2);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int wait_status;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wait_status));

    const std::string content = read_file(at("f.txt"));
    if (closed) {
      EXPECT_EQ(content.size(), 20000u * 102);
    } else {
      EXPECT_EQ(content, "old\r\n");
    }
    EXPECT_EQ(entries(root_), std::vector<std::string>{"f.txt"}) << closed;
  }
}

// Writing never follows a link in its last component; reading does.
TEST_F(TextStreamTest, WritingThroughALinkIsRefusedAndReadingFollowsIt) {
  write_file(at("target.txt"), "target");
  ASSERT_EQ(symlink(at("target.txt").c_str(), at("link.txt").c_str()), 0);
  EXPECT_EQ(open("link.txt", text::kForWriting).status, CTL_E_PERMISSIONDENIED);
  EXPECT_EQ(open("link.txt", text::kForAppending).status, CTL_E_PERMISSIONDENIED);
  EXPECT_EQ(create("link.txt").status, CTL_E_PERMISSIONDENIED);
  ASSERT_EQ(symlink(at("missing.txt").c_str(), at("dangling.txt").c_str()), 0);
  EXPECT_EQ(create("dangling.txt").status, CTL_E_PERMISSIONDENIED);
  EXPECT_EQ(read_file(at("target.txt")), "target");
  EXPECT_FALSE(exists(at("missing.txt")));
  EXPECT_TRUE(S_ISLNK(status_of(at("link.txt")).st_mode));
  EXPECT_EQ(read_all("link.txt"), u"target");
}

// A FIFO without a writer would block an open for reading, one without a reader an open for
// writing: both are refused at once, as are sockets and devices.
TEST_F(TextStreamTest, SpecialFilesAreRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0666), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = at("sock");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(symlink("/dev/null", at("null").c_str()), 0);

  alarm(20);  // a blocked open fails the test rather than hanging it
  for (const char* name : {"fifo", "sock", "null"}) {
    EXPECT_EQ(open(name, text::kForReading).status, CTL_E_BADFILENAMEORNUMBER) << name;
    EXPECT_EQ(open(name, text::kForReading, true).status, CTL_E_BADFILENAMEORNUMBER) << name;
  }
  for (const char* name : {"fifo", "sock"}) {
    EXPECT_EQ(open(name, text::kForWriting).status, CTL_E_BADFILENAMEORNUMBER) << name;
    EXPECT_EQ(open(name, text::kForAppending).status, CTL_E_BADFILENAMEORNUMBER) << name;
    EXPECT_EQ(create(name).status, CTL_E_BADFILENAMEORNUMBER) << name;
  }
  alarm(0);
  close(sock);
}

// The name is given to another file between the check and Close: that file is not replaced.
std::string g_swap_path;
void swap_name(const char* change, int, const char*) {
  if (std::strcmp(change, "replace") != 0) return;
  rename(g_swap_path.c_str(), (g_swap_path + ".away").c_str());
  write_file(g_swap_path, "theirs");
}

TEST_F(TextStreamTest, AFileSwappedBeforeCloseIsNotReplaced) {
  write_file(at("f.txt"), "old");
  auto s = create("f.txt").stream;
  write_line(s.get(), u"new");
  g_swap_path = at("f.txt");
  Hooks().before_change = swap_name;
  EXPECT_TRUE(fails_with(s->Close(), CTL_E_PATHFILEACCESSERROR, u"Path/File access error"));
  Hooks().before_change = nullptr;
  EXPECT_EQ(read_file(at("f.txt")), "theirs");
  EXPECT_EQ(read_file(at("f.txt.away")), "old");
  EXPECT_EQ(entries(root_).size(), 2u);  // no temporary left behind
  EXPECT_EQ(s->Close(), S_OK);
}

TEST_F(TextStreamTest, ANameTakenBeforeCloseOfANewFileIsNotReplaced) {
  auto s = create("new.txt", false).stream;
  ASSERT_TRUE(s);
  write_line(s.get(), u"mine");
  write_file(at("new.txt"), "theirs");
  EXPECT_EQ(s->Close(), CTL_E_FILEALREADYEXISTS);
  EXPECT_EQ(read_file(at("new.txt")), "theirs");
}

// Released without Close, a stream still puts what it wrote in place.
TEST_F(TextStreamTest, AStreamReleasedWithoutCloseKeepsWhatItWrote) {
  {
    auto s = create("f.txt").stream;
    write_line(s.get(), u"kept");
  }
  EXPECT_EQ(read_file(at("f.txt")), "kept\r\n");
}

// StdOut writes to descriptor 1 as each call returns; Close lets go of it without closing it.
TEST_F(TextStreamTest, StandardOutputIsWrittenThroughAndNotClosed) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    auto s = standard_stream(text::kStdOut, false);
    com::Bstr text(u"\u00E9");
    s->WriteLine(text.get());
    s->Close();
    const bool open_still = write(1, "|", 1) == 1;
    _exit(open_still ? 0 : 1);
  }
  close(out[1]);
  std::string got;
  char buffer[64];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(out[0]);
  int wait_status;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
  EXPECT_EQ(got, "\xC3\xA9\r\n|");
}

TEST_F(TextStreamTest, AFolderCreatesTextFilesBeneathItself) {
  make_folder(at("sub"));
  // Places are found inside a call into the service, as its members find them.
  const auto located = [](const std::string& path) {
    ServiceCall call;
    return reach_place(path).where;
  };
  Location folder = located(at("sub"));
  Opened opened = opening([&] { return create_text_file_in(folder, u"n.txt", true, false); });
  ASSERT_EQ(opened.status, S_OK);
  write_line(opened.stream.get(), u"in sub");
  ASSERT_EQ(opened.stream->Close(), S_OK);
  EXPECT_EQ(read_file(at("sub/n.txt")), "in sub\r\n");

  Location file = located(at("sub/n.txt"));
  opened =
      opening([&] { return open_as_text_stream(file, text::kForReading, text::kTristateFalse); });
  ASSERT_EQ(opened.status, S_OK);
  BSTR text = nullptr;
  const HRESULT hr = opened.stream->ReadLine(&text);
  EXPECT_EQ(taken(hr, text), u"in sub");
  EXPECT_EQ(opening([&] { return open_as_text_stream(file, 3, text::kTristateFalse); }).status,
            CTL_E_ILLEGALFUNCTIONCALL);
}

}  // namespace
}  // namespace ostrel::scripting::testing
