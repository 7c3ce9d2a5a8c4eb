#include "cli/prompt.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
const PromptSetup* g_setup = nullptr;
bool g_finished = false;

// readline's generator protocol: called with state 0 first, then until it returns null; each
// returned string is malloc'd and readline frees it.
std::vector<std::string> g_candidates;
char* next_member(const char*, int state) {
  static size_t next = 0;
  if (state == 0) next = 0;
  if (next >= g_candidates.size()) return nullptr;
  return strdup(g_candidates[next++].c_str());
}

char** complete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // never fall back to file names where a member belongs
  if (start == 0) {
    g_candidates = complete_member(g_setup->members, text);
    // "FolderName=" needs no space after it: the value follows at once.
    rl_completion_suppress_append = 1;
    return rl_completion_matches(text, next_member);
  }
  // After "Name=" (readline breaks words at '='): the file and folder names of the value.
  if (rl_line_buffer[start - 1] == '=')
    return rl_completion_matches(text, rl_filename_completion_function);
  return nullptr;
}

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
  if (text == "help") {
    std::fputs(g_setup->help.c_str(), rl_outstream);
    return;
  }
  (*g_on_line)(text);
}

}  // namespace

void run_prompt(const PromptSetup& setup, const std::function<void(const std::string&)>& on_line) {
  g_on_line = &on_line;
  g_setup = &setup;
  g_finished = false;
  // The prompt and the echo belong on the terminal, not in a file that standard output may be
  // redirected to.
  rl_outstream = isatty(STDOUT_FILENO) ? stdout : stderr;
  rl_attempted_completion_function = complete;
  if (!setup.greeting.empty()) std::fprintf(rl_outstream, "%s\n", setup.greeting.c_str());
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
  rl_attempted_completion_function = nullptr;
  g_on_line = nullptr;
  g_setup = nullptr;
}

}  // namespace ostrel::host
