// What Tab offers at the start of a prompt line, apart from the line editing itself.
#include "cli/prompt.h"

#include <cctype>
#include <string>
#include <vector>

namespace ostrel::host {
namespace {

bool starts_with_folded(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

std::vector<std::string> complete_member(const std::vector<PromptMember>& members,
                                         const std::string& word) {
  std::vector<std::string> out;
  // A property completes to "Name=", since a put is what one types it for; its get is the
  // name alone, typed out.
  for (const PromptMember& member : members) {
    const std::string candidate = member.is_property ? member.name + "=" : member.name;
    if (starts_with_folded(candidate, word)) out.push_back(candidate);
  }
  return out;
}

}  // namespace ostrel::host
