// ostrel on a terminal: the modal message box and the interactive prompt, through a pty.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

// ostrel running on the slave side of a pty, in the tests' fixed environment.
class TerminalSession {
 public:
  TerminalSession(const std::string& registry, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv_text = {ostrel_program()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      ::setenv("OSTREL_REGISTRY", registry.c_str(), 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("TZ", "UTC", 1);
      ::setenv("TERM", "dumb", 1);
      ::unsetenv("OSTREL_DRIVES");
      ::unsetenv("INPUTRC");
      std::vector<char*> argv;
      for (std::string& argument : argv_text) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~TerminalSession() {
    if (child_ > 0 && !waited_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return child_ > 0; }

  // Reads until `needle` has appeared in what was read so far, or the time is up.
  bool read_until(const std::string& needle, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen_.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
    return true;
  }
  // Reads until `needle` and then the next prompt after it: the prompt is back, so the
  // terminal is in the prompt's mode again and the next keys go to it.
  bool read_until_prompt_after(const std::string& needle, std::chrono::milliseconds limit) {
    if (!read_until(needle, limit)) return false;
    const size_t after = seen_.find(needle) + needle.size();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen_.find("ostrel> ", after) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
    return true;
  }
  // Reads for a while, to see whether something shows up that should not.
  void read_for(std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (!read_some(static_cast<int>(std::max<long>(1, left.count())))) break;
    }
  }
  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int wait_for_exit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      // Once the child has closed the terminal, reading returns at once; wait a little then.
      if (!read_some(50)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  const std::string& seen() const { return seen_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd input{master_, POLLIN, 0};
    if (::poll(&input, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t child_ = -1;
  int master_ = -1;
  bool waited_ = false;
  std::string seen_;
};

using namespace std::chrono_literals;

class HostTerminal : public HostTest {};

TEST_F(HostTerminal, TheMessageBoxShowsCaptionAndPromptAndWaitsForEnter) {
  const std::string control_only = folder_ / "control-only.reg";
  ASSERT_EQ(run_ostrel(control_only, {"register", control_library()}).status, 0);
  TerminalSession session(control_only, {"ShowSizeFolder", "FolderName"});
  if (!session.started()) GTEST_SKIP() << "no pseudo-terminal to run on";
  ASSERT_TRUE(session.read_until("Press Enter", 10s)) << session.seen();
  EXPECT_NE(session.seen().find("Ostrel"), std::string::npos) << session.seen();
  EXPECT_NE(session.seen().find("Вы не задали каталог FolderName"), std::string::npos);
  EXPECT_NE(session.seen().find("[ OK ]"), std::string::npos);
  // Modal: nothing runs until the box is closed.
  session.read_for(300ms);
  EXPECT_EQ(session.seen().find("ShowSizeFolder = Empty"), std::string::npos) << session.seen();
  session.type("\r");
  ASSERT_TRUE(session.read_until("FolderName = \"\" (String)", 10s)) << session.seen();
  EXPECT_NE(session.seen().find("ShowSizeFolder = Empty"), std::string::npos);
  EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST_F(HostTerminal, ThePromptRunsStepsAndKeepsTheEventLoopGoingWhileItWaits) {
  const std::string tree = folder_ / "tree";
  make_folder(tree);
  write_file(tree + "/a.txt", "a");
  TerminalSession session(registry(), {});
  if (!session.started()) GTEST_SKIP() << "no pseudo-terminal to run on";
  ASSERT_TRUE(session.read_until("ostrel> ", 10s)) << session.seen();
  session.type("FolderName=" + tree + "\r");
  ASSERT_TRUE(session.read_until_prompt_after("FolderName set to", 10s)) << session.seen();
  session.type("DelFolder\r");
  ASSERT_TRUE(session.read_until_prompt_after("DelFolder = Empty", 10s)) << session.seen();
  // The tick comes while the prompt waits for the next line.
  for (int i = 0; i < 40 && exists(tree); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(exists(tree));
  session.type("NoSuchMember\r");
  ASSERT_TRUE(session.read_until_prompt_after("NoSuchMember failed: 0x80020006", 10s))
      << session.seen();
  session.type("\x04");                                     // end of input
  EXPECT_EQ(session.wait_for_exit(), 1) << session.seen();  // one step failed
}

TEST_F(HostTerminal, ThePromptGreetsCompletesMembersAndFolderNamesAndListsMembersOnHelp) {
  make_folder(folder_ / "inbox");
  TerminalSession session(registry(), {});
  if (!session.started()) GTEST_SKIP() << "no pseudo-terminal to run on";
  ASSERT_TRUE(session.read_until("with the registry " + registry(), 10s)) << session.seen();
  ASSERT_TRUE(session.read_until("ostrel> ", 10s)) << session.seen();
  // "FolderN" completes to the one property "FolderName=", then the folder after it.
  session.type("FolderN\t");
  ASSERT_TRUE(session.read_until("FolderName=", 10s)) << session.seen();
  session.type(folder_ / "inb" + "\t\r");
  ASSERT_TRUE(session.read_until_prompt_after("FolderName set to \"" + folder_ / "inbox/\"", 10s))
      << session.seen();
  session.type("help\r");
  ASSERT_TRUE(session.read_until_prompt_after("Methods:", 10s)) << session.seen();
  EXPECT_NE(session.seen().find(" FolderName="), std::string::npos) << session.seen();
  session.type("\x04");
  EXPECT_EQ(session.wait_for_exit(), 0) << session.seen();
}

}  // namespace
}  // namespace ostrel::host::testing
