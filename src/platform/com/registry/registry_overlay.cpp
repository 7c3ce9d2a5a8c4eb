#include "registry/registry_overlay.h"

#include <array>
#include <set>

namespace ostrel::com::registry::detail {
namespace {

std::u16string folded(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// The keys whose subkeys are subtrees of their own, folded.
constexpr std::array<std::u16string_view, 3> kGatheringKeys = {u"clsid", u"typelib", u"interface"};

bool gathers(std::u16string_view first) {
  const std::u16string name = folded(first);
  for (std::u16string_view gathering : kGatheringKeys)
    if (name == gathering) return true;
  return false;
}

}  // namespace

std::u16string subtree_of(std::u16string_view key) {
  const size_t first_end = key.find(u'\\');
  const std::u16string_view first = key.substr(0, first_end);
  if (!gathers(first)) return std::u16string(first);
  if (first_end == std::u16string_view::npos) return {};
  const size_t second_end = key.find(u'\\', first_end + 1);
  return std::u16string(key.substr(0, second_end));
}

std::string LayeredHive::origin_of(std::u16string_view key) const {
  if (!hive.has_key(key)) return {};
  const std::u16string subtree = subtree_of(key);
  auto found = origins.find(folded(subtree.empty() ? key : subtree));
  return found == origins.end() ? std::string() : found->second.file;
}

void lay_over(LayeredHive& lower, const Hive& upper, const std::string& file) {
  // Over nothing (a machine without drop-ins, the usual case), the result is `upper` itself:
  // one copy of its tree instead of every key and value made again by name.
  const bool over_nothing = lower.origins.empty() && lower.hive.keys().empty();
  if (over_nothing) lower.hive = upper;
  std::set<std::u16string> replaced;
  for (const std::u16string& key : upper.keys()) {  // parents first
    const std::u16string subtree = subtree_of(key);
    const std::u16string origin_key = folded(subtree.empty() ? key : subtree);
    // A subtree's keys follow its top, which names it and takes it from the lower layer.
    const bool top = subtree.empty() || replaced.insert(origin_key).second;
    if (top) {
      if (!subtree.empty() && !over_nothing) lower.hive.delete_tree(subtree);
      lower.origins[origin_key] = {subtree.empty() ? key : subtree, file};
    }
    if (over_nothing) continue;
    lower.hive.create_key(key);
    for (auto& [name, value] : upper.values(key)) lower.hive.set_value(key, name, value);
  }
}

}  // namespace ostrel::com::registry::detail
