// The interactive prompt: one step per line, with line editing, history and completion.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ostrel::host {

struct PromptMember {
  std::string name;
  bool is_property = false;  // completed as "Name="
};

struct PromptSetup {
  std::string greeting;               // the first line, written before the first prompt
  std::vector<PromptMember> members;  // what Tab completes at the start of a line
  std::string help;                   // what the line "help" prints
};

// Reads lines from the terminal until end of input and hands each non-empty one, other than
// "help", to `on_line`. Tab completes member names (and "Name=" for properties) at the start of
// a line, and file and folder names after "Name=". While it waits for the user the thread's
// event loop keeps running, so the control's timer fires on time as it would on an idle form.
void run_prompt(const PromptSetup& setup, const std::function<void(const std::string&)>& on_line);

// The candidates for completing `word` at the start of a line: method names and "Name=" for
// properties, matched without regard to ASCII case, in the order given.
std::vector<std::string> complete_member(const std::vector<PromptMember>& members,
                                         const std::string& word);

}  // namespace ostrel::host
