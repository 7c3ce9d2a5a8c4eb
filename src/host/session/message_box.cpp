#include "session/message_box.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "output/text.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;
namespace {

// Columns a text takes on the terminal, counting a code point as one column: the control's texts
// are Latin and Cyrillic, which are one column wide.
size_t columns(std::u16string_view text) {
  size_t count = 0;
  for (char16_t unit : text)
    if (unit < 0xDC00 || unit > 0xDFFF) ++count;
  return count;
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Reads standard input up to the end of a line, byte by byte so that nothing meant for a later
// prompt is swallowed into a buffer.
void wait_for_enter() {
  char byte;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1 && byte != '\n') continue;
    if (got < 0 && errno == EINTR) continue;
    return;  // Enter, end of input or an error: the box is closed all the same
  }
}

// The box's texts come from the control and may carry file names: they are drawn as
// shown_text shows them, and measured as drawn.
std::u16string shown_u16(std::u16string_view text) {
  return utf8_to_utf16_escaped(shown_text(text));
}

}  // namespace

bool terminal_attached() {
  return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

void MessageBoxPresenter::show(std::u16string_view caption, std::u16string_view prompt) {
  reporter_.message(caption, prompt);
  // The lines before the box come before it, whether or not the host batches them.
  std::fflush(stdout);
  if (on_terminal_) {
    draw_and_wait(shown_u16(caption), shown_u16(prompt));
  } else {
    const std::string line = "[" + shown_text(caption) + "] " + shown_text(prompt) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
}

void MessageBoxPresenter::draw_and_wait(std::u16string_view caption, std::u16string_view prompt) {
  constexpr std::string_view kButton = "[ OK ]";
  const size_t inner = std::max({columns(prompt), columns(caption) + 2, kButton.size()}) + 2;
  std::string box;
  box += "┌─ " + utf16_to_utf8_display(caption) + " " + repeat("─", inner - columns(caption) - 3) +
         "┐\n";
  box += "│ " + utf16_to_utf8_display(prompt) + repeat(" ", inner - columns(prompt) - 1) + "│\n";
  box += "│" + repeat(" ", inner - kButton.size() - 1) + std::string(kButton) + " │\n";
  box += "└" + repeat("─", inner) + "┘\n";
  box += "Press Enter to close. ";
  std::fputs(box.c_str(), stderr);
  std::fflush(stderr);
  wait_for_enter();
}

}  // namespace ostrel::host
