/*
 * Takes paths apart and joins them by looking at characters alone. Share prefixes and trailing
 * separators are measured by small helpers that return 0 when there is nothing to find, so callers
 * can cut with the result directly. The input is only viewed; each public function returns a
 * string of its own.
 */
#include "objects/path_text.h"

#include "paths/paths.h"

namespace ostrel::scripting {
namespace {

bool is_separator(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool is_letter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool is_drive(std::u16string_view text) {
  return text.size() == 2 && is_letter(text[0]) && text[1] == u':';
}

size_t trailing_separators(std::u16string_view text) {
  size_t n = 0;
  while (n < text.size() && is_separator(text[text.size() - 1 - n])) ++n;
  return n;
}

// The length of the share prefix "\\server\share" of a path, or 0.
size_t share_length(std::u16string_view path) {
  if (path.size() < 3 || !is_separator(path[0]) || !is_separator(path[1]) || is_separator(path[2]))
    return 0;
  // For "\\srv\share\x" server_end stops at 5 and share_end at 11, which is the length returned.
  // "\\srv" and "\\srv\" have no share and give 0.
  size_t server_end = 2;
  while (server_end < path.size() && !is_separator(path[server_end])) ++server_end;
  if (server_end + 1 >= path.size()) return 0;
  size_t share_end = server_end + 1;
  while (share_end < path.size() && !is_separator(path[share_end])) ++share_end;
  return share_end > server_end + 1 ? share_end : 0;
}

}  // namespace

std::u16string build_path(std::u16string_view path, std::u16string_view name) {
  if (path.empty()) return std::u16string(name);
  if (name.empty()) return std::u16string(path);
  const bool path_ends = is_separator(path.back());
  const bool name_starts = is_separator(name.front());
  std::u16string out(path);
  // Only one separator goes: "a\" and "\\b" give "a\\b".
  if (path_ends && name_starts)
    name.remove_prefix(1);
  else if (!path_ends && !name_starts && !is_drive(path))
    out += u'\\';
  out += name;
  return out;
}

std::u16string drive_name(std::u16string_view path) {
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == u':')
    return std::u16string(path.substr(0, 2));
  return std::u16string(path.substr(0, share_length(path)));
}

std::u16string parent_folder_name(std::u16string_view path) {
  path.remove_suffix(trailing_separators(path));
  size_t end = path.size();
  while (end > 0 && !is_separator(path[end - 1])) --end;
  // The root "c:\" ends here too: cut to "c:", it holds no separator.
  if (end == 0) return {};  // a single component: no parent
  std::u16string_view parent = path.substr(0, end);
  // For "c:\a\\b" the parent is first "c:\a\\"; both separators at its end go, leaving "c:\a".
  const size_t separators = trailing_separators(parent);
  parent.remove_suffix(separators);
  // A root keeps one separator: "c:\a" is in "c:\", "\a" in "\".
  if (parent.empty() || is_drive(parent)) return std::u16string(path.substr(0, parent.size() + 1));
  return std::u16string(parent);
}

std::u16string base_name(std::u16string_view path) {
  std::u16string name = last_component(path);
  const size_t dot = name.rfind(u'.');
  // ".profile" has its last dot at 0, so its base name is empty.
  if (dot != std::u16string::npos) name.resize(dot);
  return name;
}

std::u16string extension_name(std::u16string_view path) {
  std::u16string name = last_component(path);
  const size_t dot = name.rfind(u'.');
  // A name with no dot and one that ends in a dot both give an empty text.
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

}  // namespace ostrel::scripting
