// The interactive prompt: one step per line, with line editing and history.
#pragma once

#include <functional>
#include <string>

namespace ostrel::host {

// Reads lines from the terminal until end of input and hands each non-empty one to
// `on_line`. While it waits for the user the thread's event loop keeps running, so the
// control's timer fires on time as it would on an idle form.
void run_prompt(const std::function<void(const std::string&)>& on_line);

}  // namespace ostrel::host
