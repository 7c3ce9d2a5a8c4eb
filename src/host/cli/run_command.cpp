#include "cli/run_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/prompt.h"
#include "cli/script_file.h"
#include "files/bag_blocks.h"
#include "files/bag_file.h"
#include "files/file_io.h"
#include "ostrel/com/apartment_scope.h"
#include "ostrel/com/api.h"
#include "ostrel/com/registry.h"
#include "ostrel/com/trace.h"
#include "output/text.h"
#include "session/control_session.h"
#include "session/message_box.h"
#include "steps/reporter.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;
namespace {

// After the last step the host waits for the control's deferred work (the tick that removes a
// cleared folder) as a form stays open until its timers have run; but never forever.
constexpr std::chrono::seconds kDeferredWorkLimit{10};

void complain(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "ostrel: %s\n", shown_bytes(message).c_str());
}

// The runtime writes its trace straight to standard error, from wherever the event happens.
bool tracing() {
  using com::trace::Channel;
  for (Channel channel : {Channel::kRegistry, Channel::kCreation, Channel::kDispatch,
                          Channel::kService, Channel::kLoop})
    if (com::trace::enabled(channel)) return true;
  return false;
}

// The lines of a run are left to the stream's buffer where nobody watches them appear one by
// one: standard output is no terminal, no prompt reads input between the steps, and no trace
// line may need to come between two of them. The host then flushes standard output before it
// writes standard error itself (complain, a message box), before it waits (a wait step, the
// control's deferred work) and at the end.
LineFlush line_flush(bool interactive) {
  if (interactive || isatty(STDOUT_FILENO) || tracing()) return LineFlush::kEachLine;
  return LineFlush::kByHost;
}

// Room for a few hundred lines in one write: the C library sizes a buffer of its own by the
// file's block (4 KiB for a pipe), and takes the size asked for only with the buffer itself.
// It serves the stream until exit.
char batched_output[size_t{64} << 10];

// A script is steps typed or generated for one run: 16 MiB is far more than any holds, and
// bounds what a script of /dev/zero or an endless pipe can make the host take in.
constexpr size_t kScriptLimit = size_t{16} << 20;

std::string read_script(const std::string& path) {
  return read_whole_file(path == "-" ? "/dev/stdin" : path, kScriptLimit);
}

// The bag, read and checked whole before the control exists, so a bad file loads nothing: the
// file's one block, or the block `name` of a form file of several.
bool read_bag(const std::string& path, const std::optional<std::string>& name, BagFile* bag) {
  try {
    if (name) {
      const std::vector<BagFile> blocks = parse_bag_blocks(read_regular_file(path, kFormFileLimit));
      const BagFile* block = find_bag_block(blocks, std::u16string(name->begin(), name->end()));
      if (!block) {
        complain(path + " holds no block named " + *name + "; nothing was loaded");
        return false;
      }
      *bag = *block;
      return true;
    }
    const std::string text = read_regular_file(path, kBagFileLimit);
    try {
      *bag = parse_bag_file(text);
    } catch (const BagFileError&) {
      // A form of several controls is no fault of the file; say how to pick one.
      size_t blocks = 0;
      try {
        blocks = parse_bag_blocks(text).size();
      } catch (const BagFileError&) {
      }
      if (blocks < 2) throw;
      complain(path + " holds " + std::to_string(blocks) +
               " blocks; name the one to load with --name; nothing was loaded");
      return false;
    }
    return true;
  } catch (const BagFileError& e) {
    complain(path + ":" + std::to_string(e.line()) + ": " + e.what() + "; nothing was loaded");
  } catch (const FileTooLarge& e) {
    complain(std::string(e.what()) + ", more than a bag file holds; nothing was loaded");
  } catch (const std::runtime_error& e) {
    complain(e.what());
  }
  return false;
}

// The file --save names, checked before any step runs: a run whose result could not be kept
// is a usage error.
std::optional<FileToReplace> check_save_target(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  try {
    return FileToReplace::check(*path);
  } catch (const FileToReplace::Refused& e) {
    throw UsageError("--save " + *path + ": " + e.what() + "; nothing was run");
  }
}

// The control's bag as the whole file, or with `name` as that block of the form file, the
// rest of the file kept.
bool save_bag(ControlSession& session, const FileToReplace& target,
              const std::optional<std::string>& name) {
  try {
    BagFile bag = session.save();
    if (!name) {
      target.replace(format_bag_file(bag));
      return true;
    }
    bag.name = std::u16string(name->begin(), name->end());
    const std::optional<std::string> current = target.current_bytes(kFormFileLimit);
    target.replace(current && !current->empty() ? replace_bag_block(*current, std::move(bag))
                                                : format_bag_file(bag));
    return true;
  } catch (const BagFileError& e) {
    const std::string where =
        e.line() == 0 ? std::string() : target.path() + ":" + std::to_string(e.line()) + ": ";
    complain("cannot save to " + target.path() + ": " + where + e.what() +
             "; the file was not written");
  } catch (const std::runtime_error& e) {
    complain(e.what());
  }
  return false;
}

// `heading` and the words after it, in lines of at most 80 columns indented under the first.
std::string wrapped(const std::string& heading, const std::vector<std::string>& words) {
  constexpr size_t kWidth = 80;
  std::string out, line = heading;
  for (const std::string& word : words) {
    if (line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = "  ";
    } else {
      line += " ";
    }
    line += word;
  }
  return out + line + "\n";
}

// What the prompt offers: a first line naming the version and the registry in use, the members
// to complete, and the text of "help".
PromptSetup prompt_setup(const MemberCatalog& catalog) {
  PromptSetup setup;
  setup.greeting = "ostrel " OSTREL_VERSION " with the registry " + com::registry::path() +
                   "; type help for the members, Ctrl-D to end";
  std::vector<std::string> properties, methods;
  for (const auto& [id, member] : catalog.members()) {
    if (member.name.empty()) continue;
    const std::string name = utf16_to_utf8_display(member.name);
    setup.members.push_back({name, member.has_put});
    (member.has_put ? properties : methods).push_back(member.has_put ? name + "=" : name);
  }
  setup.help =
      "Name=Value puts a property, Name calls a method or gets a property, wait=MS runs "
      "the event loop.\n" +
      wrapped("Properties:", properties) + wrapped("Methods:", methods);
  return setup;
}

}  // namespace

int run_steps_command(RunCommand command) {
  const std::optional<FileToReplace> save_target = check_save_target(command.save_path);
  // The script's steps follow those of the command line. Every line is checked before anything
  // runs; each is then read into one step as it comes, rather than all of them kept as steps.
  std::string script;
  std::vector<std::string_view> script_lines;
  if (command.script_path) {
    try {
      script = read_script(*command.script_path);
    } catch (const std::runtime_error& e) {
      complain(e.what());
      return 1;
    }
    script_lines = script_step_lines(
        script, *command.script_path == "-" ? "standard input" : *command.script_path);
  }
  const bool interactive = !command.script_path && command.steps.empty() && isatty(STDIN_FILENO);
  if (!interactive && command.steps.empty() && !command.script_path && !command.bag_path &&
      !command.save_path)
    throw UsageError("no step given (and standard input is no terminal to prompt on)");

  BagFile bag;
  if (command.bag_path && !read_bag(*command.bag_path, command.block_name, &bag)) return 1;

  ostrel::com::ApartmentScope apartment;
  if (FAILED(apartment.status())) {
    complain("cannot enter the apartment of the user-interface thread");
    return 1;
  }
  const LineFlush flush = line_flush(interactive);
  // Before anything is written to the stream, as its buffer can only be chosen then.
  if (flush == LineFlush::kByHost)
    std::setvbuf(stdout, batched_output, _IOFBF, sizeof batched_output);
  auto reporter =
      command.json ? make_json_reporter(stdout, flush) : make_text_reporter(stdout, flush);
  MessageBoxPresenter presenter(*reporter, terminal_attached());
  bool all_succeeded = true;
  try {
    ControlSession session(*reporter, presenter);
    if (command.bag_path) {
      session.load(bag);
    } else {
      session.init_new();
    }
    auto run = [&](const Step& step) {
      if (step.kind == Step::Kind::kWait) std::fflush(stdout);
      all_succeeded = session.run(step) && all_succeeded;
    };
    for (const Step& step : command.steps) run(step);
    Step scripted;
    for (const std::string_view line : script_lines) {
      std::string reason;
      if (parse_step_into(line, scripted, &reason)) {
        run(scripted);
      } else {  // each line was checked as the script was read: this does not happen
        complain(reason);
        all_succeeded = false;
      }
    }
    if (interactive) {
      run_prompt(prompt_setup(session.catalog()), [&](const std::string& line) {
        std::string reason;
        auto step = parse_step(line, &reason);
        if (!step) {
          complain(reason);
          all_succeeded = false;
          return;
        }
        all_succeeded = session.run(*step) && all_succeeded;
      });
    }
    std::fflush(stdout);
    if (!session.finish_deferred_work(kDeferredWorkLimit))
      complain("the control's timer was still armed after " +
               std::to_string(kDeferredWorkLimit.count()) + " s; stopping anyway");
    if (save_target && !save_bag(session, *save_target, command.block_name)) all_succeeded = false;
  } catch (const SessionError& e) {
    complain(e.what());
    return 1;
  }
  std::fflush(stdout);
  return all_succeeded ? 0 : 1;
}

}  // namespace ostrel::host
