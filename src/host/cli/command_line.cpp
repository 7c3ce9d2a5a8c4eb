/*
 * Turns the words after the program name into one Command value, or throws UsageError with the
 * reason; nothing is opened or run here. The first word picks the command, and when it names none,
 * the whole line is parsed as a run of options and steps. Each parser draws its words from one
 * shared Arguments cursor, which only moves forward, so a word is consumed once and what is left
 * belongs to the parser now running. Rules that span several options are checked after the last
 * word, since options may come in either order.
 */
#include "cli/command_line.h"

#include <charconv>

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// The header's extern declaration gives this const array external linkage; without it the name
// would be private to this file. OSTREL_PACKAGE_REGISTRY_DIR must expand to a string literal, as
// it is joined to its neighbours at compile time.
const char kUsage[] =
    "Usage: ostrel [--json] [--bag FILE] [--save FILE] [--name NAME] [--script FILE|-] [STEP...]\n"
    "       ostrel register [--system] LIBRARY...\n"
    "       ostrel unregister [--system] LIBRARY...\n"
    "       ostrel members [LIBRARY]\n"
    "       ostrel typelib LIBRARY\n"
    "       ostrel resources LIBRARY [--extract TYPE ID FILE]\n"
    "       ostrel --help | --version\n"
    "\n"
    "Creates Ostrel.Quorvane through the registry and runs the steps left to right:\n"
    "  Name=Value    puts the text after the first '=' into the property Name\n"
    "  Name          calls the method Name, or gets the property Name\n"
    "  wait=MS       runs the event loop for MS milliseconds\n"
    "With no step and a terminal on standard input, prompts for steps.\n"
    "'ostrel members' lists the names to use: every property and method of the control.\n"
    "\n"
    "Options:\n"
    "  --json          one JSON object per line\n"
    "  --bag FILE      loads the control from a property-bag file\n"
    "  --save FILE     saves the control's property bag after the run\n"
    "  --name NAME     the block NAME of a form file of several: --bag loads it, --save\n"
    "                  replaces it (or adds it) and keeps the rest of the file\n"
    "  --script FILE   reads one step per line (- is standard input; '#' starts a comment line)\n"
    "  -h, --help      shows this text\n"
    "  --version       shows the version of ostrel and of the control's type library\n"
    "\n"
    "Commands:\n"
    "  register LIBRARY...    records each library in the registry (its DllRegisterServer)\n"
    "  unregister LIBRARY...  removes them again (DllUnregisterServer)\n"
    "  --system               for every user: each library in a drop-in of its own,\n"
    "                         NAME.reg in /etc/ostrel/registry.d (needs root), or in\n"
    "                         the last folder of OSTREL_SYSTEM_REGISTRY\n"
    "  members [LIBRARY]      every member of the registered control, or of LIBRARY\n"
    "  typelib LIBRARY        the library's type library as IDL-like text\n"
    "  resources LIBRARY      its resources and version record; --extract writes one out\n"
    "\n"
    "Exit status: 0 every step succeeded, 1 a step or the run failed, 2 usage error.\n"
    "Registries: the user's file, OSTREL_REGISTRY or\n"
    "${XDG_DATA_HOME:-~/.local/share}/ostrel/registry.reg, over the machine's: the files\n"
    "*.reg in " OSTREL_PACKAGE_REGISTRY_DIR
    " (packages) and\n"
    "/etc/ostrel/registry.d (the administrator), or in the folders of OSTREL_SYSTEM_REGISTRY\n"
    "(separated by ':'; empty: none). A class in the user's file hides the machine's.\n"
    "Environment: OSTREL_REGISTRY (the registry file), OSTREL_DRIVES (drive letters),\n"
    "OSTREL_TRACE (a trace on standard error: registry,creation,dispatch,service,loop or all),\n"
    "LC_ALL, LC_NUMERIC, LC_MESSAGES, LANG (the locale the control and its service use).\n"
    "See also: man ostrel.\n";

namespace {

// A forward-only cursor over the words. It refers to the caller's vector without copying it, so
// that vector must outlive the cursor and stay unchanged. Neither peek nor next checks for the
// end: callers test done or remaining first.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& all) : all_(all) {}
  bool done() const { return at_ == all_.size(); }
  size_t remaining() const { return all_.size() - at_; }
  const std::string& peek() const { return all_[at_]; }
  const std::string& next() { return all_[at_++]; }
  // The value of an option given as "--name VALUE" or "--name=VALUE".
  std::string value_of(const std::string& option, const std::string& name) {
    // A longer word than the name can only be the "=" form, as is_option has already matched it:
    // for "--bag=a.txt" the name has 5 characters, so the value starts at index 6. "--bag=" gives
    // an empty value, which set_once refuses.
    if (option.size() > name.size()) return option.substr(name.size() + 1);
    if (done()) throw UsageError(name + " needs a value");
    // The following word is taken whatever it looks like, so "--bag --json" reads "--json" as the
    // value.
    return next();
  }

 private:
  const std::vector<std::string>& all_;
  size_t at_ = 0;
};

// The "=" is part of the prefix tested, so "--bagged" does not pass for "--bag".
bool is_option(const std::string& argument, const std::string& name) {
  return argument == name || argument.rfind(name + "=", 0) == 0;
}

// Fills an option's slot once. A filled slot is never empty text, which check_block_name relies on
// when it reads the first character.
void set_once(std::optional<std::string>& slot, const std::string& name, std::string value) {
  if (slot) throw UsageError(name + " is given twice");
  if (value.empty()) throw UsageError(name + " needs a file name");
  slot = std::move(value);
}

// A block's name is what a Begin line can carry: a letter or '_', then letters, digits, '_'.
void check_block_name(const RunCommand& run) {
  const std::string& name = *run.block_name;
  // Plain ASCII ranges keep the answer independent of the locale, and let the run widen the name
  // to UTF-16 byte by byte.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  bool valid = letter(name[0]);
  for (char c : name) valid = valid && (letter(c) || (c >= '0' && c <= '9'));
  if (!valid)
    throw UsageError(
        "--name takes a name of letters, digits and _ that starts with a letter, "
        "such as Quorvane2, not '" +
        name + "'");
  if (!run.bag_path && !run.save_path)
    throw UsageError("--name names a block of the --bag or --save file, and neither is given");
}

// Options and steps may be mixed; the steps keep their order from left to right.
RunCommand parse_run(Arguments& arguments) {
  RunCommand run;
  bool options_done = false;
  while (!arguments.done()) {
    const std::string argument = arguments.next();
    // A lone "-" is too short to be an option and goes to parse_step. The "-" of "--script -"
    // never gets here, because value_of has consumed it.
    if (!options_done && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        // From here on a word that starts with '-' is read as a step.
        options_done = true;
      } else if (argument == "--json") {
        run.json = true;
      } else if (is_option(argument, "--bag")) {
        set_once(run.bag_path, "--bag", arguments.value_of(argument, "--bag"));
      } else if (is_option(argument, "--save")) {
        set_once(run.save_path, "--save", arguments.value_of(argument, "--save"));
      } else if (is_option(argument, "--name")) {
        set_once(run.block_name, "--name", arguments.value_of(argument, "--name"));
      } else if (is_option(argument, "--script")) {
        set_once(run.script_path, "--script", arguments.value_of(argument, "--script"));
      } else {
        throw UsageError("unknown option " + argument);
      }
      continue;
    }
    std::string reason;
    auto step = parse_step(argument, &reason);
    if (!step) throw UsageError(reason);
    run.steps.push_back(std::move(*step));
  }
  // Waits for the end of the loop because --name may stand before the --bag or --save it belongs
  // to.
  if (run.block_name) check_block_name(run);
  return run;
}

RegisterCommand parse_register(Arguments& arguments, bool unregister) {
  RegisterCommand command{unregister, {}};
  // --system counts only directly after the command word; every later word is taken as a library.
  if (!arguments.done() && arguments.peek() == "--system") {
    arguments.next();
    command.system = true;
  }
  while (!arguments.done()) command.libraries.push_back(arguments.next());
  if (command.libraries.empty())
    throw UsageError(std::string(unregister ? "unregister" : "register") + " needs a LIBRARY");
  return command;
}

TypelibCommand parse_typelib(Arguments& arguments) {
  if (arguments.done()) throw UsageError("typelib needs a LIBRARY");
  TypelibCommand command{arguments.next()};
  if (!arguments.done()) throw UsageError("typelib takes one LIBRARY");
  return command;
}

// Takes decimal digits only, and all of the text: "12x" stops before the end, "-1" has a sign that
// an unsigned parse refuses, and "4294967296" is out of range for 32 bits.
uint32_t parse_resource_id(const std::string& text) {
  uint32_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw UsageError("--extract: the resource ID must be a whole number, not '" + text + "'");
  return id;
}

MembersCommand parse_members(Arguments& arguments) {
  MembersCommand command;
  // With no word the library stays unset, which stands for the registered control.
  if (!arguments.done()) command.library = arguments.next();
  if (!arguments.done()) throw UsageError("members takes at most one LIBRARY");
  return command;
}

// The library and --extract may come in either order.
ResourcesCommand parse_resources(Arguments& arguments) {
  ResourcesCommand command;
  // A separate flag, so that even an empty word counts as the library given.
  bool have_library = false;
  while (!arguments.done()) {
    const std::string argument = arguments.next();
    if (argument == "--extract") {
      if (command.extract) throw UsageError("--extract is given twice");
      // Checked up front, since the three next calls below do not look for the end themselves.
      if (arguments.remaining() < 3) throw UsageError("--extract needs TYPE ID FILE");
      ResourcesCommand::Extract extract;
      extract.type = arguments.next();
      extract.id = parse_resource_id(arguments.next());
      extract.file = arguments.next();
      if (extract.type.empty() || extract.file.empty())
        throw UsageError("--extract needs TYPE ID FILE");
      command.extract = std::move(extract);
    } else if (!have_library) {
      command.library = argument;
      have_library = true;
    } else {
      throw UsageError("resources takes one LIBRARY");
    }
  }
  if (!have_library) throw UsageError("resources needs a LIBRARY");
  return command;
}

}  // namespace

// Only the first word is compared with the command names. After "--json", a "--help" is an unknown
// option, and "-- members" passes "members" on as a step.
Command parse_command_line(const std::vector<std::string>& all) {
  Arguments arguments(all);
  if (!arguments.done()) {
    // Still valid after next moves on, as it refers to the vector's own string; the register
    // branch reads it again after that.
    const std::string& first = arguments.peek();
    if (first == "-h" || first == "--help") return HelpCommand{};
    if (first == "--version") return VersionCommand{};
    if (first == "register" || first == "unregister") {
      arguments.next();
      return parse_register(arguments, first == "unregister");
    }
    if (first == "typelib") {
      arguments.next();
      return parse_typelib(arguments);
    }
    if (first == "resources") {
      arguments.next();
      return parse_resources(arguments);
    }
    if (first == "members") {
      arguments.next();
      return parse_members(arguments);
    }
  }
  // An empty command line also ends here and gives a RunCommand with no steps; run_steps_command
  // then prompts or reports a usage error.
  return parse_run(arguments);
}

}  // namespace ostrel::host
