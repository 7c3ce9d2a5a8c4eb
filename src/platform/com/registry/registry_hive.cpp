// The registry's keys and values in memory: a tree in which each key holds its own name, its
// values and its subkeys, so that building, finding and removing a key cost the length of its
// path, never the sum of the paths of its parents.
#include <algorithm>

#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"

namespace ostrel::com::registry {

struct Hive::NamedValue {
  std::u16string name;  // as first written
  Value value;
  friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

struct Hive::Key {
  std::u16string name;                                     // as first written
  std::map<std::u16string, NamedValue> values;             // by folded name
  std::map<std::u16string, std::unique_ptr<Key>> subkeys;  // by folded name

  Key() = default;
  explicit Key(std::u16string spelled) : name(std::move(spelled)) {}
  // Depth is bounded by kMaxKeyDepth, so copying and comparing by recursion stays shallow.
  Key(const Key& other) : name(other.name), values(other.values) {
    for (const auto& [folded_name, sub] : other.subkeys)
      subkeys.emplace(folded_name, std::make_unique<Key>(*sub));
  }
  friend bool operator==(const Key& a, const Key& b) {
    return a.name == b.name && a.values == b.values &&
           std::equal(a.subkeys.begin(), a.subkeys.end(), b.subkeys.begin(), b.subkeys.end(),
                      [](const auto& x, const auto& y) {
                        return x.first == y.first && *x.second == *y.second;
                      });
  }
};

namespace {

// Keys and names compare without regard to ASCII case; other letters compare exactly.
std::u16string folded(std::u16string_view text) {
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
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// The text a refusal quotes: enough to recognise it, never the whole of a huge key.
std::u16string quoted(std::u16string_view text) {
  constexpr size_t kShown = 80;
  if (text.size() <= kShown) return u"\"" + std::u16string(text) + u"\"";
  return u"\"" + std::u16string(text.substr(0, kShown)) + u"...\" (" +
         utf8_to_utf16_lossy(std::to_string(text.size())) + u" characters)";
}

[[noreturn]] void refuse(std::u16string what, std::u16string_view text) {
  throw ComError(E_INVALIDARG, what + u": " + quoted(text));
}

// Calls `each` with every component of a key path, in order.
template <typename Each>
void for_each_component(std::u16string_view key, Each each) {
  for (;;) {
    size_t end = key.find(u'\\');
    each(key.substr(0, end));
    if (end == key.npos) return;
    key.remove_prefix(end + 1);
  }
}

void check_key(std::u16string_view key) {
  if (key.empty()) refuse(u"A registry key needs a name below HKEY_CLASSES_ROOT", key);
  if (!is_line_safe(key))
    refuse(u"A registry key cannot hold NUL, CR, LF or a lone surrogate", key);
  size_t depth = 0;
  for_each_component(key, [&](std::u16string_view name) {
    if (name.empty()) refuse(u"A registry key has an empty component", key);
    if (name.size() > Hive::kMaxKeyNameLength)
      refuse(u"A registry key name is longer than 255 characters", name);
    ++depth;
  });
  if (depth > Hive::kMaxKeyDepth) refuse(u"A registry key lies deeper than 512 levels", key);
}

void check_value(std::u16string_view name, const Value& value) {
  if (!is_line_safe(name))
    refuse(u"A registry value name cannot hold NUL, CR, LF or a lone surrogate", name);
  if (value.kind == Value::kString && !is_line_safe(value.text))
    refuse(u"A registry string cannot hold NUL, CR, LF or a lone surrogate", value.text);
}

template <typename Values>
void store(Values& values, std::u16string_view name, Value value) {
  auto [it, added] = values.try_emplace(folded(name));
  if (added) it->second.name = std::u16string(name);
  it->second.value = std::move(value);
}

// Appends every key below `key` to `out`, parents before children; `path` is the key's own.
template <typename KeyType>
void list_below(const KeyType& key, std::u16string& path, std::vector<std::u16string>& out) {
  for (const auto& [folded_name, sub] : key.subkeys) {
    size_t length = path.size();
    if (!path.empty()) path += u'\\';
    path += sub->name;
    out.push_back(path);
    list_below(*sub, path, out);
    path.resize(length);
  }
}

}  // namespace

Hive::Hive() : root_(std::make_unique<Key>()) {}
Hive::Hive(const Hive& other) : root_(std::make_unique<Key>(*other.root_)) {}
Hive::Hive(Hive&& other) noexcept : root_(std::exchange(other.root_, std::make_unique<Key>())) {}
Hive& Hive::operator=(Hive other) noexcept {
  std::swap(root_, other.root_);
  return *this;
}
Hive::~Hive() = default;

bool operator==(const Hive& a, const Hive& b) {
  return *a.root_ == *b.root_;
}

Hive::Key* Hive::find(std::u16string_view key) const {
  Key* at = root_.get();
  if (key.empty()) return nullptr;
  for_each_component(key, [&](std::u16string_view name) {
    if (!at) return;
    auto sub = at->subkeys.find(folded(name));
    at = sub == at->subkeys.end() ? nullptr : sub->second.get();
  });
  return at;
}

Hive::Key& Hive::make(std::u16string_view key) {
  check_key(key);
  // Parents first, each under the spelling of its first appearance.
  Key* at = root_.get();
  for_each_component(key, [&](std::u16string_view name) {
    auto [sub, added] = at->subkeys.try_emplace(folded(name));
    if (added) sub->second = std::make_unique<Key>(std::u16string(name));
    at = sub->second.get();
  });
  return *at;
}

void Hive::put(Key& key, std::u16string_view name, Value value) {
  check_value(name, value);
  store(key.values, name, std::move(value));
}

bool Hive::has_key(std::u16string_view key) const {
  return find(key) != nullptr;
}

std::optional<Value> Hive::value(std::u16string_view key, std::u16string_view name) const {
  const Key* k = find(key);
  if (!k) return std::nullopt;
  auto v = k->values.find(folded(name));
  if (v == k->values.end()) return std::nullopt;
  return v->second.value;
}

std::vector<std::u16string> Hive::subkeys(std::u16string_view key) const {
  std::vector<std::u16string> names;
  if (const Key* k = find(key))
    for (const auto& [folded_name, sub] : k->subkeys) names.push_back(sub->name);
  return names;
}

std::vector<std::pair<std::u16string, Value>> Hive::values(std::u16string_view key) const {
  std::vector<std::pair<std::u16string, Value>> out;
  if (const Key* k = find(key))
    for (const auto& [folded_name, named] : k->values) out.emplace_back(named.name, named.value);
  return out;
}

std::vector<std::u16string> Hive::keys() const {
  std::vector<std::u16string> out;
  std::u16string path;
  list_below(*root_, path, out);
  return out;
}

void Hive::create_key(std::u16string_view key) {
  make(key);
}

void Hive::set_value(std::u16string_view key, std::u16string_view name, Value value) {
  check_value(name, value);  // before the key is made, so a refused value leaves no key
  store(make(key).values, name, std::move(value));
}

bool Hive::delete_value(std::u16string_view key, std::u16string_view name) {
  Key* k = find(key);
  return k && k->values.erase(folded(name)) != 0;
}

Hive::Key* Hive::parent_of(std::u16string_view key, std::u16string_view& last) const {
  size_t slash = key.rfind(u'\\');
  last = slash == key.npos ? key : key.substr(slash + 1);
  if (last.empty()) return nullptr;
  return slash == key.npos ? root_.get() : find(key.substr(0, slash));
}

bool Hive::delete_empty_key(std::u16string_view key) {
  std::u16string_view last;
  Key* parent = parent_of(key, last);
  if (!parent) return false;
  auto it = parent->subkeys.find(folded(last));
  if (it == parent->subkeys.end() || !it->second->values.empty() || !it->second->subkeys.empty())
    return false;
  parent->subkeys.erase(it);
  return true;
}

bool Hive::delete_tree(std::u16string_view key) {
  std::u16string_view last;
  Key* parent = parent_of(key, last);
  return parent && parent->subkeys.erase(folded(last)) != 0;
}

}  // namespace ostrel::com::registry
