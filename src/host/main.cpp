// ostrel: a control container for the shell.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/run_command.h"
#include "inspection/members_command.h"
#include "inspection/register_command.h"
#include "inspection/resources_command.h"
#include "inspection/typelib_command.h"
#include "ostrel/quorvane/identifiers.h"
#include "output/text.h"

namespace {

// Exit status for a UsageError, distinct from the 1 that other failures give.
constexpr int kUsageStatus = 2;

// Gathers the call operators of several lambdas in one object, so that std::visit picks the
// handler by the type the variant holds. An alternative that no handler accepts is a compile
// error, so a new command needs its handler in run.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Lets the handlers' types be deduced from the braces, since a lambda's type cannot be written
// out.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

int run(const std::vector<std::string>& arguments) {
  using namespace ostrel::host;
  const Command command = parse_command_line(arguments);
  return std::visit(Overloaded{
                        [](const RunCommand& c) { return run_steps_command(c); },
                        [](const RegisterCommand& c) { return run_register_command(c); },
                        [](const TypelibCommand& c) { return run_typelib_command(c); },
                        [](const ResourcesCommand& c) { return run_resources_command(c); },
                        [](const MembersCommand& c) { return run_members_command(c); },
                        [](const HelpCommand&) {
                          std::fputs(kUsage, stdout);
                          return 0;
                        },
                        [](const VersionCommand&) {
                          std::printf("ostrel %s (type library %u.%u)\n", OSTREL_VERSION,
                                      unsigned{kTypeLibraryMajorVersion},
                                      unsigned{kTypeLibraryMinorVersion});
                          return 0;
                        },
                    },
                    command);
}

}  // namespace

int main(int argc, char** argv) {
  // Only the character type: line editing needs to know the terminal's encoding, while
  // numbers and messages stay the control's business (it reads the locale by name itself).
  std::setlocale(LC_CTYPE, "");
  try {
    // Skips argv[0], the program's name, so that parsing starts at the first real argument.
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ostrel::host::UsageError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "ostrel: %s\nTry 'ostrel --help'.\n",
                 ostrel::host::shown_bytes(e.what()).c_str());
    return kUsageStatus;
  } catch (const std::exception& e) {
    // Output printed before the failure goes out ahead of the message.
    std::fflush(stdout);
    std::fprintf(stderr, "ostrel: %s\n", ostrel::host::shown_bytes(e.what()).c_str());
    return 1;
  }
}
