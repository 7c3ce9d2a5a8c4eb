// What the host and its prompt module, ostrel-prompt.so, agree on. Both are built together
// from this tree, so the entry point takes the prompt's own C++ types.
#pragma once

#include <functional>
#include <string>

namespace ostrel::host {
struct PromptSetup;
}

// The module's file name, and the name and type of its one entry point.
inline constexpr char kPromptModuleName[] = "ostrel-prompt.so";
inline constexpr char kPromptEntryName[] = "ostrel_prompt_run";
using PromptEntry = void (*)(const ostrel::host::PromptSetup* setup,
                             const std::function<void(const std::string&)>* on_line);
extern "C" void ostrel_prompt_run(const ostrel::host::PromptSetup* setup,
                                  const std::function<void(const std::string&)>* on_line);
