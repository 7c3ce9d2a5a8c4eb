// The shared-mime-info globs2 reader on arbitrary bytes, and the match of a name against what
// it read. The input's first line is the name to match; the rest is the globs2 file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "items/mime_types.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view name = input.substr(0, newline);
  const std::string_view globs =
      newline == input.npos ? std::string_view{} : input.substr(newline + 1);

  const scripting::GlobTable table = scripting::parse_globs2(globs);
  const std::optional<std::string> type = scripting::match_glob(table, name);
  if (type) {
    bool known = false;
    for (const scripting::GlobRule& rule : table.rules) known = known || rule.mime_type == *type;
    fuzz::require(known, "a match names a type that the table holds");
  }
  return 0;
}
