// Runs the built ostrel (or another program) as a child process, as a shell would.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::host::testing {

struct Outcome {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
  // Standard output split into lines (without the newlines).
  std::vector<std::string> lines() const;
};

struct Launch {
  std::string program;
  std::vector<std::string> arguments;
  // Set (or, with nullopt, removed) on top of the test's own environment.
  std::map<std::string, std::optional<std::string>> environment;
  std::string input;      // written to standard input, which is then closed
  std::string directory;  // working directory; empty keeps the test's
  // Standard error into the pipe of standard output, as `2>&1` does: `out` then holds both in
  // the order the program wrote them, and `err` stays empty.
  bool errors_into_output = false;
};

Outcome run_process(const Launch& launch);

// $OSTREL_BUILD_DIR, where the tests find the built programs and libraries.
std::string build_dir();
std::string ostrel_program();
std::string scripting_library();
std::string control_library();

}  // namespace ostrel::host::testing
