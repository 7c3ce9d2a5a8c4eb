// The registry file's text: the ".reg" export format, in UTF-8.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CLASSES_ROOT\Some.Class\CLSID]
//   @="{0D43FE01-F093-11CF-8940-00A0C9054228}"
//   "Flags"=dword:00000002
//
// Strings escape '\' and '"' with a backslash. Every line ends with a line feed (CR LF is read
// too), so a file cut short shows as a last line without one.
#include <cstdio>
#include <optional>

#include "ostrel/com/error.h"
#include "ostrel/com/hex_number.h"
#include "ostrel/com/registry.h"
#include "text/text.h"

namespace ostrel::com::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRoot = "HKEY_CLASSES_ROOT";

// Escaping works on UTF-8 bytes, because every byte of a multi-byte character is 0x80 or above and
// cannot match a backslash or a quote. The text a\b comes out as "a\\b". CR and LF have no escape
// here, so the Hive has to keep them out of names and strings, as set_value does.
void append_quoted(std::string& out, std::u16string_view text) {
  out.push_back('"');
  for (char c : utf16_to_utf8_lossy(text)) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

// Reads the text line by line, each line once: a key line finds or adds its key, and the value
// lines after it go straight into that key, so the work is linear in the text.
class HiveReader {
 public:
  // Both the text and the origin are held without a copy, so they must outlive the reader; parse()
  // uses it within a single expression.
  HiveReader(std::string_view text, const std::string& origin) : text_(text), origin_(origin) {}

  // Runs once per reader, since it uses up text_ and moves the hive out, leaving key_ of no
  // further use.
  Hive run() {
    // A UTF-8 byte order mark is dropped first, or the exact comparison with the header would
    // fail.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    if (text_.empty())
      fail("the file is empty; it should start with \"" + std::string(kHeader) + "\"");
    std::string_view line;
    next_line(line);
    if (line != kHeader) fail("bad header; expected \"" + std::string(kHeader) + "\"");
    while (next_line(line)) parse_line(line);
    // A member is not moved implicitly on return; without std::move the whole hive would be
    // copied.
    return std::move(hive_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    std::string where = origin_ + ", line " + std::to_string(line_number_) + ": " + what;
    throw ComError(REGDB_E_READREGDB, utf8_to_utf16_lossy(where));
  }

  // The next line without its end; false at the end of the text.
  bool next_line(std::string_view& line) {
    if (text_.empty()) return false;
    ++line_number_;
    size_t end = text_.find('\n');
    if (end == text_.npos) fail("the file is truncated: its last line has no end");
    line = text_.substr(0, end);
    text_.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }

  std::u16string decode(std::string_view utf8) const {
    std::u16string out;
    if (!detail::decode_utf8(utf8, out, false)) fail("the text is not valid UTF-8");
    return out;
  }

  static std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }

  void parse_line(std::string_view line) {
    // Trimming first allows indented lines. The empty check that follows is what lets parse_key
    // and parse_value call front() and back() freely.
    line = trim(line);
    if (line.empty() || line.front() == ';') return;
    if (line.front() == '[') return parse_key(line);
    if (!key_) fail("a value comes before any key");
    parse_value(line);
  }

  void parse_key(std::string_view line) {
    // This also catches a line of just "[", so the size() - 2 below cannot wrap around.
    if (line.back() != ']') fail("a key line must end with ']'");
    std::string_view path = line.substr(1, line.size() - 2);
    // The character after the root must be a backslash, otherwise HKEY_CLASSES_ROOTX\A would pass
    // as a key below the root.
    if (path.substr(0, kRoot.size()) != kRoot ||
        (path.size() > kRoot.size() && path[kRoot.size()] != '\\'))
      fail("keys must lie below " + std::string(kRoot));
    // The root has 17 characters, so a path of 17 (root alone) or 18 (root and a backslash) names
    // no key.
    if (path.size() <= kRoot.size() + 1) fail("a key needs a name below " + std::string(kRoot));
    std::u16string key = decode(path.substr(kRoot.size() + 1));
    // The hive's own error knows nothing of the file, so it is raised again with the origin and
    // line number, and with the read error's code.
    try {
      key_ = &hive_.make(key);
    } catch (const ComError& e) {
      fail(utf16_to_utf8_lossy(e.description()));
    }
  }

  // A quoted string at the start of `rest`; `rest` is left after its closing quote.
  std::u16string read_quoted(std::string_view& rest) const {
    if (rest.empty() || rest.front() != '"') fail("bad value line: a quoted text was expected");
    std::string raw;
    size_t i = 1;
    for (;; ++i) {
      // Also reached when the last quote is escaped: in "a\" the backslash takes the quote as text
      // and nothing closes the string.
      if (i >= rest.size()) fail("bad value line: a quoted text has no closing quote");
      char c = rest[i];
      if (c == '"') break;
      if (c == '\\') {
        if (i + 1 >= rest.size()) fail("bad escape: a backslash ends the line");
        char escaped = rest[++i];
        if (escaped != '\\' && escaped != '"')
          fail(std::string("bad escape \"\\") + escaped + "\"; only \\\\ and \\\" are known");
        raw.push_back(escaped);
        continue;
      }
      raw.push_back(c);
    }
    // i stands on the closing quote. For "Flags"=dword:00000002 it is 6, so 7 characters go and
    // the rest starts at the equals sign.
    rest.remove_prefix(i + 1);
    return decode(raw);
  }

  void parse_value(std::string_view line) {
    std::u16string name;
    std::string_view rest = line;
    // With @ the name stays empty, which is how the hive stores the default value. The quoted form
    // "" is refused below so that this value has one spelling, the one format() writes.
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else if (rest.front() == '"') {
      name = read_quoted(rest);
      if (name.empty()) fail("bad value line: an empty value name (the default value is @)");
    } else {
      fail("bad value line: expected @= or \"name\"=");
    }
    rest = trim(rest);
    if (rest.empty() || rest.front() != '=') fail("bad value line: '=' expected after the name");
    rest = trim(rest.substr(1));
    Value value;
    if (!rest.empty() && rest.front() == '"') {
      value = Value::string(read_quoted(rest));
    } else if (rest.substr(0, 6) == "dword:") {
      rest.remove_prefix(6);
      value = Value::dword(read_dword(rest));
    } else {
      fail("bad value line: only \"text\" and dword:xxxxxxxx values are known");
    }
    // A semicolon starts a comment only at the beginning of a line, so "Flags"=dword:00000002 ;
    // note is refused here.
    if (!trim(rest).empty()) fail("bad value line: unexpected text after the value");
    try {
      Hive::put(*key_, name, std::move(value));
    } catch (const ComError& e) {
      fail(utf16_to_utf8_lossy(e.description()));
    }
  }

  DWORD read_dword(std::string_view& rest) const {
    const std::optional<HexNumber> number = read_hex_number(rest);
    if (!number) fail("bad value line: a dword takes one to eight hexadecimal digits");
    // Only the digits read are removed, so whatever follows them reaches the caller's check for
    // text after the value.
    rest.remove_prefix(number->digits);
    return number->value;
  }

  std::string_view text_;
  const std::string& origin_;
  int line_number_ = 0;
  Hive hive_;
  Hive::Key* key_ = nullptr;  // the key of the last key line
};

// Keys without values are written too, so an empty key survives a round trip through parse().
// Every line, the last included, ends with a line feed, which next_line() insists on.
std::string format(const Hive& hive) {
  std::string out(kHeader);
  out += "\n";
  for (const std::u16string& key : hive.keys()) {
    out += "\n[";
    out += kRoot;
    out += "\\";
    out += utf16_to_utf8_lossy(key);
    out += "]\n";
    for (const auto& [name, value] : hive.values(key)) {
      if (name.empty())
        out += "@";
      else
        append_quoted(out, name);
      out += "=";
      if (value.kind == Value::kString) {
        append_quoted(out, value.text);
      } else {
        // "dword:" and eight digits make 14 characters, 15 with the terminating NUL.
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(value.number));
        out += digits;
      }
      out += "\n";
    }
  }
  return out;
}

// Gives the whole hive or throws; a bad line never yields a partly filled one.
Hive parse(std::string_view text, const std::string& origin) {
  return HiveReader(text, origin).run();
}

}  // namespace ostrel::com::registry
