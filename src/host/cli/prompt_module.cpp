// The entry point of ostrel-prompt.so, the module that holds the prompt's line editing and
// the only part of the host linked with readline (see prompt_loader.cpp).
#include "cli/prompt_module.h"

#include "cli/prompt.h"

extern "C" __attribute__((visibility("default"))) void ostrel_prompt_run(
    const ostrel::host::PromptSetup* setup,
    const std::function<void(const std::string&)>* on_line) {
  ostrel::host::run_prompt(*setup, *on_line);
}
