/*
 * Starts a program with pipes on its standard streams, feeds it the input and gathers what it
 * prints and how it ended. run_process builds the environment and argument strings before the
 * fork, then serves the pipes from one poll loop, so a full pipe in one direction does not stall
 * the others. It reaps the child once both output streams have ended.
 */
#include "host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace ostrel::host::testing {
namespace {

std::vector<std::string> merged_environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const size_t equals = text.find('=');
    // Splitting at the first equals sign keeps later ones in the value: A=b=c gives the name A and
    // the value b=c.
    if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      all[name] = *value;
    } else {
      all.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : all) out.push_back(name + "=" + value);
  return out;
}

void pipe_or_throw(int fds[2]) {
  // Close-on-exec drops the child's spare pipe ends at execve, while the dup2 copies stay open.
  // Otherwise the child would hold the write end of its own input and never see it end.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
}

}  // namespace

// A final newline adds no empty line, so "a\nb\n" and "a\nb" both give two; an empty line in
// between is kept.
std::vector<std::string> Outcome::lines() const {
  std::vector<std::string> result;
  size_t at = 0;
  while (at < out.size()) {
    size_t newline = out.find('\n', at);
    if (newline == std::string::npos) newline = out.size();
    result.push_back(out.substr(at, newline - at));
    at = newline + 1;
  }
  return result;
}

Outcome run_process(const Launch& launch) {
  int in[2], out[2], err[2];
  pipe_or_throw(in);
  pipe_or_throw(out);
  pipe_or_throw(err);
  std::vector<std::string> environment = merged_environment(launch.environment);
  std::vector<char*> env_pointers;
  // These pointers reach into the strings of environment, which must stay unchanged until execve.
  for (std::string& entry : environment) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);
  std::vector<std::string> argv_text = {launch.program};
  argv_text.insert(argv_text.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error(std::strerror(errno));
  if (child == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(launch.errors_into_output ? out[1] : err[1], STDERR_FILENO);
    // 126 tells a failed chdir from a failed execve, which gives 127; both reach the caller as the
    // status.
    if (!launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) ::_exit(126);
    ::execve(launch.program.c_str(), argv.data(), env_pointers.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  Outcome outcome;
  // A child that exits before reading all its input must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int input_fd = in[1];
  if (launch.input.empty()) {
    ::close(input_fd);
    // poll skips a negative descriptor, so -1 retires a stream without reshaping the array.
    input_fd = -1;
  } else {
    ::fcntl(input_fd, F_SETFL, O_NONBLOCK);
  }
  int readers[2] = {out[0], err[0]};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  while (readers[0] >= 0 || readers[1] >= 0) {
    pollfd fds[3] = {{readers[0], POLLIN, 0}, {readers[1], POLLIN, 0}, {input_fd, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up also leads to a read, which fetches what is still buffered and finally returns
      // 0.
      if (readers[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t got = ::read(readers[i], buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(readers[i]);
        readers[i] = -1;
      }
    }
    if (input_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put =
          ::write(input_fd, launch.input.data() + written, launch.input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put < 0 || written == launch.input.size()) {
        ::close(input_fd);
        input_fd = -1;
      }
    }
  }
  // The child may close its outputs with input left unread; closing here lets one that waits for
  // the end of input finish before waitpid.
  if (input_fd >= 0) ::close(input_fd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 11 gives 139, as a shell would report it.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

std::string build_dir() {
  const char* dir = std::getenv("OSTREL_BUILD_DIR");
  if (!dir || !*dir) throw std::runtime_error("OSTREL_BUILD_DIR is not set");
  return dir;
}
std::string ostrel_program() {
  return build_dir() + "/bin/ostrel";
}
std::string scripting_library() {
  return build_dir() + "/lib/ostrel-scripting.so";
}
std::string control_library() {
  return build_dir() + "/lib/Quorvane.ocx";
}

}  // namespace ostrel::host::testing
