// The reader of a MIME type's XML comment on arbitrary bytes. The input's first line is the
// user's language ("ru_RU.UTF-8", "pt_BR@x"); the rest is the type's XML.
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
  const std::string_view language = input.substr(0, newline);
  const std::string_view xml =
      newline == input.npos ? std::string_view{} : input.substr(newline + 1);

  if (const std::optional<std::string> comment = scripting::parse_mime_comment(xml, language))
    fuzz::require(comment->size() <= xml.size() * 4 + 16, "a comment is no bigger than its file");
  return 0;
}
