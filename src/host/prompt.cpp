#include "prompt.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// readline's headers expect stdio to be there first.
#include <readline/history.h>
#include <readline/readline.h>

#include "ostrel/forms/event_loop.h"

namespace ostrel::host {
namespace {

constexpr char kPrompt[] = "ostrel> ";
// How long the prompt sleeps between two runs of the event loop while the user types.
constexpr int kIdleSliceMs = 10;

// readline's callback interface knows no context pointer.
const std::function<void(const std::string&)>* g_on_line = nullptr;
bool g_finished = false;

void handle_line(char* line) {
  if (!line) {
    g_finished = true;
    rl_callback_handler_remove();
    std::fputc('\n', rl_outstream);
    return;
  }
  const std::string text(line);
  std::free(line);
  if (text.empty()) return;
  add_history(text.c_str());
  (*g_on_line)(text);
}

}  // namespace

void run_prompt(const std::function<void(const std::string&)>& on_line) {
  g_on_line = &on_line;
  g_finished = false;
  // The prompt and the echo belong on the terminal, not in a file that standard output may be
  // redirected to.
  rl_outstream = isatty(STDOUT_FILENO) ? stdout : stderr;
  rl_callback_handler_install(kPrompt, handle_line);
  while (!g_finished) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, kIdleSliceMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      if (input.revents & (POLLIN | POLLHUP)) {
        rl_callback_read_char();
      } else {
        break;  // the terminal went away
      }
    }
    if (!g_finished) forms::EventLoop::current().do_events();
  }
  if (!g_finished) rl_callback_handler_remove();
  g_on_line = nullptr;
}

}  // namespace ostrel::host
