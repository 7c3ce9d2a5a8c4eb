// How the host shows the control's modal message box.
//
// On a terminal the box is drawn with its caption and prompt, and the call waits until the user
// presses Enter: nothing else runs meanwhile, the event loop included. Without a terminal
// nobody could press a key, so the box is written to standard error and closed at once. Either
// way the reporter records it (the JSON format has a line for it).
#pragma once

#include <string_view>

#include "steps/reporter.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// True when a user can see a box and answer it: standard input and standard error are both a
// terminal.
bool terminal_attached();

class MessageBoxPresenter {
 public:
  MessageBoxPresenter(Reporter& reporter, bool on_terminal)
      : reporter_(reporter), on_terminal_(on_terminal) {}
  // Returns once the box is closed.
  void show(std::u16string_view caption, std::u16string_view prompt);

 private:
  void draw_and_wait(std::u16string_view caption, std::u16string_view prompt);
  Reporter& reporter_;
  bool on_terminal_;
};

}  // namespace ostrel::host
