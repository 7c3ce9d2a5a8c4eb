/*
 * Runs ostrel in an environment that a test can override entry by entry, and keeps one registry
 * file for a whole suite. SetUpTestSuite registers both libraries there before the tests call
 * ostrel or ostrel_json, which hand that shared path to run_ostrel. run_ostrel fills in the
 * defaults and leaves the process itself to run_process.
 */
#include "host_fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ostrel::host::testing {

void set_times(const std::string& path, long long modified, long long accessed) {
  // utimensat takes the access time first and the modification time second, the reverse of this
  // function's parameters.
  const timespec times[2] = {{static_cast<time_t>(accessed), 0},
                             {static_cast<time_t>(modified), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot set the times of " + path);
}

Outcome run_ostrel(const std::string& registry, const std::vector<std::string>& arguments,
                   Launch launch) {
  launch.program = ostrel_program();
  launch.arguments = arguments;
  auto set_default = [&](const std::string& name, std::optional<std::string> value) {
    // try_emplace leaves a name the caller has already set, so a test's own OSTREL_DRIVES wins
    // over the default; an entry holding nullopt counts as set too.
    launch.environment.try_emplace(name, std::move(value));
  };
  set_default("OSTREL_REGISTRY", registry);
  set_default("OSTREL_SYSTEM_REGISTRY", "");  // nothing of the machine's beneath it
  set_default("LC_ALL", "C");
  set_default("LANG", std::nullopt);
  set_default("LC_NUMERIC", std::nullopt);
  set_default("LC_MESSAGES", std::nullopt);
  set_default("TZ", "UTC");
  set_default("OSTREL_DRIVES", std::nullopt);
  set_default("OSTREL_TRACE", std::nullopt);
  // Nothing of the user's may be read or written.
  set_default("XDG_DATA_HOME", registry + ".nonexistent");
  return run_process(launch);
}

ScratchFolder* HostTest::suite_folder_ = nullptr;
std::string* HostTest::registry_ = nullptr;

void HostTest::SetUpTestSuite() {
  suite_folder_ = new ScratchFolder("ostrel-host-");
  registry_ = new std::string(*suite_folder_ / "registry.reg");
  const Outcome registered =
      run_ostrel(*registry_, {"register", scripting_library(), control_library()});
  ASSERT_EQ(registered.status, 0) << registered.err;
}

void HostTest::TearDownTestSuite() {
  delete registry_;
  delete suite_folder_;
  registry_ = nullptr;
  suite_folder_ = nullptr;
}

Outcome HostTest::ostrel(const std::vector<std::string>& arguments, Launch launch) const {
  return run_ostrel(*registry_, arguments, std::move(launch));
}

Outcome HostTest::ostrel_json(std::vector<std::string> arguments, Launch launch) const {
  arguments.insert(arguments.begin(), "--json");
  return ostrel(arguments, std::move(launch));
}

std::string json(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    // Quotes and backslashes gain a backslash, so a\b comes out as "a\\b"; other bytes, those of
    // UTF-8 letters included, pass unchanged.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace ostrel::host::testing
