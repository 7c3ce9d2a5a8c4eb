// The ostrel command line.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "steps/step.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// A command line that makes no sense; main prints the reason and exits with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunCommand {
  bool json = false;
  std::optional<std::string> bag_path;
  std::optional<std::string> save_path;
  std::optional<std::string> block_name;   // --name: the block of a form file to load and save
  std::optional<std::string> script_path;  // "-" is standard input
  std::vector<Step> steps;
};

struct RegisterCommand {
  bool unregister = false;
  std::vector<std::string> libraries;
  bool system = false;  // --system: a drop-in file of the machine's registry per library
};

struct TypelibCommand {
  std::string library;
};

struct ResourcesCommand {
  struct Extract {
    std::string type;
    uint32_t id = 0;
    std::string file;
  };
  std::string library;
  std::optional<Extract> extract;
};

struct MembersCommand {
  std::optional<std::string> library;  // the registered control's when absent
};

struct HelpCommand {};
struct VersionCommand {};

using Command = std::variant<RunCommand, RegisterCommand, TypelibCommand, ResourcesCommand,
                             MembersCommand, HelpCommand, VersionCommand>;

// Throws UsageError.
Command parse_command_line(const std::vector<std::string>& arguments);

extern const char kUsage[];

}  // namespace ostrel::host
