// The registry's keys and values in memory.
#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"

namespace ostrel::com::registry {
namespace {

// Keys and names compare without regard to ASCII case; other letters compare exactly.
std::u16string folded(std::u16string_view text) {
  // Folding changes letters one for one and keeps the length, so an offset found in a folded path
  // also fits the original spelling. subkeys() depends on this.
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// What a line of the file can carry: no NUL, CR or LF, and well-formed UTF-16 (the file is
// UTF-8, which has no form for a lone surrogate).
bool is_line_safe(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == 0 || c == u'\r' || c == u'\n') return false;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Steps over the low half of a valid pair, which would otherwise be taken for a lone
      // surrogate on the next turn. D83D DE00 passes; D83D alone does not.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

[[noreturn]] void refuse(std::u16string what, std::u16string_view text) {
  throw ComError(E_INVALIDARG, what + u": \"" + std::u16string(text) + u"\"");
}

void check_key(std::u16string_view key) {
  // Must come first: front() and back() below need a non-empty key.
  if (key.empty()) refuse(u"A registry key needs a name below HKEY_CLASSES_ROOT", key);
  if (!is_line_safe(key))
    refuse(u"A registry key cannot hold NUL, CR, LF or a lone surrogate", key);
  if (key.front() == u'\\' || key.back() == u'\\' || key.find(u"\\\\") != key.npos)
    refuse(u"A registry key has an empty component", key);
}

void check_name(std::u16string_view name) {
  if (!is_line_safe(name))
    refuse(u"A registry value name cannot hold NUL, CR, LF or a lone surrogate", name);
}

// Compares exactly, so both paths must already be folded. The backslash test keeps siblings apart:
// a\b is below a, ab is not.
bool is_below(std::u16string_view path, std::u16string_view parent) {
  return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 &&
         path[parent.size()] == u'\\';
}

}  // namespace

bool Hive::has_key(std::u16string_view key) const {
  return keys_.count(folded(key)) != 0;
}

// An unknown key and an unknown name both give nullopt. An empty name asks for the default value.
std::optional<Value> Hive::value(std::u16string_view key, std::u16string_view name) const {
  auto k = keys_.find(folded(key));
  if (k == keys_.end()) return std::nullopt;
  auto v = k->second.values.find(folded(name));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second.value;
}

std::vector<std::u16string> Hive::subkeys(std::u16string_view key) const {
  std::vector<std::u16string> names;
  std::u16string parent = folded(key);
  // The map is sorted by folded path, so all keys that start with the parent's text follow it in
  // one run, and the first that does not ends the search.
  for (auto it = keys_.upper_bound(parent); it != keys_.end(); ++it) {
    if (it->first.compare(0, parent.size(), parent) != 0) break;
    // Skips instead of stopping, since siblings can sort in between: a-b comes after a but before
    // a\b, as '-' is less than the backslash.
    if (!is_below(it->first, parent)) continue;
    // Taken from the stored spelling, so callers see the original case. Below CLSID, the path
    // CLSID\{X} gives {X}, while CLSID\{X}\Y still holds a backslash and is left out.
    std::u16string_view rest = std::u16string_view(it->second.path).substr(parent.size() + 1);
    if (rest.find(u'\\') == rest.npos) names.emplace_back(rest);
  }
  return names;
}

std::vector<std::pair<std::u16string, Value>> Hive::values(std::u16string_view key) const {
  std::vector<std::pair<std::u16string, Value>> out;
  auto k = keys_.find(folded(key));
  if (k == keys_.end()) return out;
  for (const auto& [folded_name, named] : k->second.values)
    out.emplace_back(named.name, named.value);
  return out;
}

std::vector<std::u16string> Hive::keys() const {
  std::vector<std::u16string> out;
  out.reserve(keys_.size());
  for (const auto& [folded_path, key] : keys_) out.push_back(key.path);
  return out;
}

void Hive::create_key(std::u16string_view key) {
  // Checked before anything is inserted, so a refused key leaves no parents behind.
  check_key(key);
  // Parents first, each under the spelling of its first appearance.
  for (size_t end = key.find(u'\\');; end = key.find(u'\\', end + 1)) {
    // For A\B\C the prefixes are A, A\B and A\B\C. On the last turn end is npos and substr returns
    // the whole key.
    std::u16string_view prefix = key.substr(0, end);
    auto [it, added] = keys_.try_emplace(folded(prefix));
    if (added) it->second.path = std::u16string(prefix);
    if (end == key.npos) break;
  }
}

void Hive::set_value(std::u16string_view key, std::u16string_view name, Value value) {
  // Name and text are checked before create_key() runs, so a refused value does not leave a new
  // key behind.
  check_name(name);
  if (value.kind == Value::kString && !is_line_safe(value.text))
    refuse(u"A registry string cannot hold NUL, CR, LF or a lone surrogate", value.text);
  create_key(key);
  // The lookup cannot fail, as create_key() has just ensured the key.
  Key& k = keys_.find(folded(key))->second;
  auto [it, added] = k.values.try_emplace(folded(name));
  // Overwriting a value under another case keeps the name's first spelling and replaces only the
  // data.
  if (added) it->second.name = std::u16string(name);
  it->second.value = std::move(value);
}

// The key stays even when its last value goes; delete_empty_key() is the call that removes it.
bool Hive::delete_value(std::u16string_view key, std::u16string_view name) {
  auto k = keys_.find(folded(key));
  return k != keys_.end() && k->second.values.erase(folded(name)) != 0;
}

bool Hive::delete_empty_key(std::u16string_view key) {
  std::u16string path = folded(key);
  auto k = keys_.find(path);
  // False covers a missing key as well as one that still has values.
  if (k == keys_.end() || !k->second.values.empty()) return false;
  auto next = std::next(k);
  // Scans the whole run of paths sharing this prefix, because a sibling such as a-b may stand
  // before the first real subkey a\b.
  for (; next != keys_.end() && next->first.compare(0, path.size(), path) == 0; ++next)
    if (is_below(next->first, path)) return false;
  keys_.erase(k);
  return true;
}

bool Hive::delete_tree(std::u16string_view key) {
  std::u16string path = folded(key);
  // The key itself need not exist: the result is also true if only keys below it were removed.
  // upper_bound() then works from the path text, not from the erased entry.
  bool removed = keys_.erase(path) != 0;
  for (auto it = keys_.upper_bound(path);
       it != keys_.end() && it->first.compare(0, path.size(), path) == 0;) {
    if (is_below(it->first, path)) {
      // Erasing invalidates the iterator, so the loop continues from the one that erase() returns.
      it = keys_.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

}  // namespace ostrel::com::registry
