#include "paths/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "calls/errors.h"
#include "calls/stretch.h"
#include "calls/thread_parts.h"
#include "paths/name_text.h"

namespace ostrel::scripting {
namespace {

bool is_separator(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool is_ascii_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool has_drive_prefix(std::u16string_view text) {
  return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == u':';
}

// Appends the components of `bytes` (separated by "/" or "\\") to `out`, an absolute path
// without its trailing "/" ("" for the root), folding "." and ".."; ".." never removes
// the first `floor` bytes of `out`.
void append_components(std::string_view bytes, std::string& out, size_t floor = 0) {
  size_t i = 0;
  while (i < bytes.size()) {
    while (i < bytes.size() && (bytes[i] == '/' || bytes[i] == '\\')) ++i;
    size_t start = i;
    while (i < bytes.size() && bytes[i] != '/' && bytes[i] != '\\') ++i;
    const size_t length = i - start;
    if (length == 0 || (length == 1 && bytes[start] == '.')) continue;
    if (length == 2 && bytes[start] == '.' && bytes[start + 1] == '.') {
      if (out.size() > floor) out.resize(out.rfind('/'));
      continue;
    }
    out += '/';
    out.append(bytes.data() + start, length);
  }
}

std::string finished(std::string out) {
  if (out.empty()) out = "/";
  return out;
}

std::string normalise(std::string_view absolute) {
  std::string out;
  append_components(absolute, out);
  return finished(std::move(out));
}

std::string working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) fail_errno(errno, ItemKind::kFolder);
    buffer.resize(buffer.size() * 2);
  }
}

bool is_under(std::string_view abs, std::string_view dir) {
  if (dir == "/") return true;
  if (abs.substr(0, dir.size()) != dir) return false;
  return abs.size() == dir.size() || abs[dir.size()] == '/';
}

// Where the rest of a drive path after "X:" starts. "X:\a" starts at the drive's root; a
// drive-relative "X:a" (also "X:", "X:." and "X:..") starts at the working directory when that
// lies under the drive, as the drive's current folder, and at the drive's root otherwise.
std::string drive_relative_start(std::string_view rest, const std::string& drive_dir) {
  if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) return drive_dir;
  std::string here = normalise(working_directory());
  return is_under(here, drive_dir) ? here : drive_dir;
}

// Whether the name `bytes[start, end)` is one that a normalised path keeps: not empty, "." or "..".
bool is_kept_name(const char* bytes, size_t start, size_t end) {
  const size_t length = end - start;
  return length != 0 &&
         !(bytes[start] == '.' && (length == 1 || (length == 2 && bytes[start + 1] == '.')));
}

// The bytes of a path text into `bytes`, and whether they are already an absolute, normalised
// path ("/" or "/" and names, none of them empty, "." or "..", and no backslash), which
// resolves to itself. Plain ASCII (the common case) is narrowed and judged in one pass, unit by
// unit; anything else takes the full conversion, with its escapes and refusals, and is never
// taken as it stands. NUL is refused either way (false, with `bytes` empty).
bool path_bytes(std::u16string_view text, std::string& bytes, bool& normal) {
  bytes.resize(text.size());
  char* out = bytes.data();
  normal = !text.empty() && text[0] == u'/';
  size_t name_start = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == 0 || unit >= 0x80) {
      normal = false;
      auto converted = utf16_to_bytes(text);
      if (!converted) return false;
      bytes = std::move(*converted);
      return true;
    }
    out[i] = static_cast<char>(unit);
    if (unit == u'\\') {
      normal = false;
    } else if (unit == u'/' && i > 0) {
      normal = normal && is_kept_name(out, name_start, i);
      name_start = i + 1;
    }
  }
  if (text.size() > 1) normal = normal && is_kept_name(out, name_start, text.size());
  return true;
}

}  // namespace

std::vector<DriveMapping> parse_drive_table(std::string_view text) {
  std::vector<DriveMapping> table;
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (entry.size() < 4 || !is_ascii_letter(entry[0]) || entry[1] != ':' || entry[2] != '=' ||
        entry[3] != '/')
      continue;
    char letter = upper(entry[0]);
    std::string dir = normalise(entry.substr(3));
    bool replaced = false;
    for (auto& mapping : table) {
      if (mapping.letter == letter) mapping.dir = dir, replaced = true;
    }
    if (!replaced) table.push_back({letter, std::move(dir)});
  }
  return table;
}

const std::vector<DriveMapping>& current_drive_table() {
  // A host may change the environment at any time, but only in its turns, which end path
  // stretches: the table is read once per path stretch (stretch.h), and on every call outside
  // one. The parse of the text is kept, per thread, for as long as the text stays the same.
  struct Parsed {
    bool valid = false;
    uint64_t stretch = 0;
    std::string text;
    std::vector<DriveMapping> table;
  };
  Parsed& parsed = thread_part<Parsed, ThreadPart::kDriveTable>();
  const uint64_t stretch = current_path_stretch();
  if (stretch != 0 && parsed.valid && parsed.stretch == stretch) return parsed.table;
  parsed.stretch = stretch;
  const char* text = std::getenv("OSTREL_DRIVES");
  std::string_view now = text && *text ? text : "C:=/";
  if (!parsed.valid || parsed.text != now) {
    parsed.table = parse_drive_table(now);
    parsed.text = now;
    parsed.valid = true;
  }
  return parsed.table;
}

std::string resolve_path(std::u16string_view text) {
  return resolve_path(text, current_drive_table());
}

std::string resolve_path(std::u16string_view text, const std::vector<DriveMapping>& drives) {
  if (text.empty()) fail(CTL_E_ILLEGALFUNCTIONCALL);
  std::string bytes;
  bool normal = false;
  if (!path_bytes(text, bytes, normal)) fail(CTL_E_BADFILENAMEORNUMBER);
  if (normal) return bytes;
  std::string_view rest = bytes;
  std::string out;
  size_t floor = 0;
  if (has_drive_prefix(text)) {
    char letter = upper(static_cast<char>(text[0]));
    const DriveMapping* found = nullptr;
    for (const auto& mapping : drives)
      if (mapping.letter == letter) found = &mapping;
    if (!found) fail(CTL_E_PATHNOTFOUND);
    rest.remove_prefix(2);
    append_components(drive_relative_start(rest, found->dir), out);
    // A drive's directory is its root: ".." does not climb above it.
    floor = found->dir == "/" ? 0 : found->dir.size();
  } else if (rest.empty() || (rest[0] != '/' && rest[0] != '\\')) {
    append_components(working_directory(), out);
  }
  out.reserve(out.size() + rest.size() + 1);
  append_components(rest, out, floor);
  return finished(std::move(out));
}

bool ends_with_separator(std::u16string_view text) {
  return !text.empty() && is_separator(text.back());
}

const DriveMapping* drive_of(std::string_view abs, const std::vector<DriveMapping>& drives) {
  const DriveMapping* best = nullptr;
  for (const auto& mapping : drives) {
    if (!is_under(abs, mapping.dir)) continue;
    if (!best || mapping.dir.size() > best->dir.size()) best = &mapping;
  }
  return best;
}

std::u16string display_path(std::string_view abs) {
  return display_path(abs, current_drive_table());
}

std::u16string display_path(std::string_view abs, const std::vector<DriveMapping>& drives) {
  const DriveMapping* drive = drive_of(abs, drives);
  if (!drive) return bytes_to_utf16(abs);
  std::string_view rest = drive->dir == "/" ? abs : abs.substr(drive->dir.size());
  if (rest.empty()) rest = "/";
  std::u16string out;
  out.reserve(2 + rest.size());
  out += static_cast<char16_t>(drive->letter);
  out += u':';
  out += bytes_to_utf16(rest);
  for (size_t i = 2; i < out.size(); ++i)
    if (out[i] == u'/') out[i] = u'\\';
  return out;
}

std::u16string last_component(std::u16string_view text) {
  size_t end = text.size();
  while (end > 0 && is_separator(text[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !is_separator(text[start - 1])) --start;
  std::u16string_view name = text.substr(start, end - start);
  // "C:" alone, or the drive part of "C:name", is not a name.
  if (start == 0 && has_drive_prefix(name)) name.remove_prefix(2);
  return std::u16string(name);
}

ParentAndName split_parent(std::string_view abs) {
  if (abs == "/") return {"/", ""};
  // The C library's backward search, which reads many bytes at a step, finds the last "/".
  const void* last = abs.empty() ? nullptr : memrchr(abs.data(), '/', abs.size());
  if (!last) return {abs, abs};  // as a search that finds nothing splits it
  const size_t slash = static_cast<size_t>(static_cast<const char*>(last) - abs.data());
  if (slash == 0) return {abs.substr(0, 1), abs.substr(1)};
  return {abs.substr(0, slash), abs.substr(slash + 1)};
}

std::string join_path(std::string_view parent, std::string_view name) {
  std::string out(parent);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace ostrel::scripting
