/*
 * Turns the name of a file into the words that describe its type, using the MIME database on the
 * machine. file_type matches the name against the glob rules of globs2, then takes the matched
 * type's comment from its XML file in the user's language; when either step yields nothing, the
 * text is made from the extension. The rules are parsed on first use and only read afterwards,
 * while the comments gather in a cache that threads share under a mutex. The two parsers work on
 * bytes handed to them and open no file.
 */
#include "items/mime_types.h"

#include <fnmatch.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "ostrel/com/unicode.h"
#include "paths/name_text.h"

namespace ostrel::scripting {
namespace {

constexpr const char kDatabase[] = "/usr/share/mime";

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has_wildcards(std::string_view pattern) {
  return pattern.find_first_of("*?[") != std::string_view::npos;
}

// lower_name must be lower_ascii(name). Patterns that ignore case were lowered when parsed, so
// both sides of the comparison are in the same form.
bool glob_matches(const GlobRule& rule, std::string_view name, std::string_view lower_name) {
  std::string_view subject = rule.case_sensitive ? name : lower_name;
  const std::string& pattern = rule.pattern;
  // "*.ext" is nearly every rule: a suffix test is enough for it.
  if (pattern.size() >= 2 && pattern[0] == '*' && !has_wildcards(pattern.substr(1))) {
    std::string_view suffix = std::string_view(pattern).substr(1);
    return subject.size() >= suffix.size() &&
           subject.substr(subject.size() - suffix.size()) == suffix;
  }
  if (!has_wildcards(pattern)) return subject == pattern;
  // fnmatch needs a terminated string, which a string_view does not promise. With no flags set, a
  // star also matches a leading dot.
  std::string subject_text(subject);
  return fnmatch(pattern.c_str(), subject_text.c_str(), 0) == 0;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  // An empty file sets only the failbit of out and still gives an empty string; nullopt is kept
  // for a file that does not open.
  out << in.rdbuf();
  return out.str();
}

// Decodes the five named entities and numeric character references; others stay as text.
std::string decode_xml_text(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    size_t end = text.find(';', i);
    // The longest reference needed, such as &#x10FFFF; has its semicolon 9 places after the
    // ampersand. Beyond 12 the ampersand is taken as plain text and the scan goes on with the next
    // character.
    if (end == std::string_view::npos || end - i > 12) {
      out += text[i++];
      continue;
    }
    std::string_view entity = text.substr(i + 1, end - i - 1);
    static const std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (auto& [named, c] : kNamed) {
      if (entity == named) out += c, done = true;
    }
    if (!done && entity.size() >= 2 && entity[0] == '#') {
      bool hex = entity[1] == 'x' || entity[1] == 'X';
      std::string digits(entity.substr(hex ? 2 : 1));
      char* stop = nullptr;
      unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
      // The digits must be used up to the end, and zero, surrogates and values past 0x10FFFF are
      // refused, so that only valid code points reach append_utf8. For example &#x1F600; becomes
      // one character, while &#xD800; stays as it is spelled.
      if (!digits.empty() && stop && *stop == '\0' && code > 0 && code <= 0x10FFFF &&
          !(code >= 0xD800 && code <= 0xDFFF)) {
        com::unicode::append_utf8(out, static_cast<char32_t>(code));
        done = true;
      }
    }
    if (!done) {
      out += text.substr(i, end - i + 1);
    }
    i = end + 1;
  }
  return out;
}

// The languages to try for `language`, most specific first: ll_CC@mod, ll_CC, ll@mod, ll.
std::vector<std::string> language_candidates(std::string_view language) {
  std::string_view modifier;
  // The modifier is cut off first because it follows the codeset: de_AT.UTF-8@euro leaves @euro
  // and de_AT, and the list becomes de_AT@euro, de_AT, de@euro, de.
  if (auto at = language.find('@'); at != std::string_view::npos) {
    modifier = language.substr(at);
    language = language.substr(0, at);
  }
  if (auto dot = language.find('.'); dot != std::string_view::npos)
    language = language.substr(0, dot);
  std::vector<std::string> out;
  if (language.empty()) return out;
  std::string_view base = language.substr(0, language.find('_'));
  if (!modifier.empty()) out.push_back(std::string(language) + std::string(modifier));
  out.push_back(std::string(language));
  if (base != language) {
    if (!modifier.empty()) out.push_back(std::string(base) + std::string(modifier));
    out.push_back(std::string(base));
  }
  return out;
}

const GlobTable& system_globs() {
  // Initialised once, even when threads race to it. A database that cannot be read leaves an empty
  // table for the life of the process, and every name then gets its fallback text.
  static const GlobTable table = [] {
    auto bytes = read_file(std::string(kDatabase) + "/globs2");
    return bytes ? parse_globs2(*bytes) : GlobTable{};
  }();
  return table;
}

// The comment of `mime_type` in the user's language, cached per type and language.
std::optional<std::u16string> comment_of(const std::string& mime_type) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<std::u16string>> cache;
  // Read at each call and made part of the key, so a change of the environment leads to another
  // entry instead of a stale text.
  std::string language = user_language();
  std::string key = mime_type + '\n' + language;
  // Held through the file read as well: a second thread asking for the same type waits and then
  // finds the entry.
  std::lock_guard lock(mutex);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::optional<std::u16string> result;
  // A type name comes from the database; one that could climb out of it is not used.
  if (mime_type.find("..") == std::string::npos && mime_type.find('/') != std::string::npos) {
    if (auto xml = read_file(std::string(kDatabase) + "/" + mime_type + ".xml")) {
      if (auto comment = parse_mime_comment(*xml, language)) result = bytes_to_utf16(*comment);
    }
  }
  // A missing comment is cached too, so a type without one does not cost a file read at each call.
  cache.emplace(key, result);
  return result;
}

// archive.tar.gz gives "GZ File" and .profile gives "PROFILE File"; a name with no dot, or with
// nothing after its last dot, gives "File". Only ASCII letters are raised.
std::u16string fallback_type(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return u"File";
  std::u16string extension = bytes_to_utf16(name.substr(dot + 1));
  for (auto& c : extension)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return extension + u" File";
}

}  // namespace

GlobTable parse_globs2(std::string_view bytes) {
  // A line such as 50:text/x-c++src:*.C:cs gives weight 50, the type, the glob *.C with its case
  // kept, and the case-sensitive mark. Lines that do not fit this form are skipped, and the rest
  // still count.
  GlobTable table;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view weight_text = line.substr(0, first);
    std::string_view mime_type = line.substr(first + 1, second - first - 1);
    std::string_view rest = line.substr(second + 1);
    // Flags and an optional list follow the glob after further colons; a glob itself
    // holding a colon is not expressible in this format.
    size_t third = rest.find(':');
    std::string_view pattern = rest.substr(0, third);
    std::string_view flags = third == std::string_view::npos ? "" : rest.substr(third + 1);
    // At most four characters keep the weight at 9999 or below, so the sum further down cannot
    // overflow.
    if (weight_text.empty() || weight_text.size() > 4 || mime_type.empty() || pattern.empty())
      continue;
    int weight = 0;
    bool numeric = true;
    for (char c : weight_text) {
      if (c < '0' || c > '9') numeric = false;
      weight = weight * 10 + (c - '0');
    }
    if (!numeric || pattern == "__NOGLOBS__") continue;
    bool case_sensitive = false;
    while (!flags.empty()) {
      size_t comma = flags.find_first_of(",:");
      if (flags.substr(0, comma) == "cs") case_sensitive = true;
      flags = comma == std::string_view::npos ? std::string_view() : flags.substr(comma + 1);
    }
    table.rules.push_back({weight, std::string(mime_type),
                           case_sensitive ? std::string(pattern) : lower_ascii(pattern),
                           case_sensitive});
  }
  // The indexes hold positions in rules, so they are built once the list is complete, and later
  // changes to rules would make them wrong. The split follows the branches of glob_matches:
  // makefile is a literal, *.tar.gz is filed under .tar.gz, and a lone star or *.[ch] goes to
  // others.
  for (size_t i = 0; i < table.rules.size(); ++i) {
    const std::string& glob = table.rules[i].pattern;
    if (!has_wildcards(glob))
      table.by_literal.emplace(glob, i);
    else if (glob.size() >= 2 && glob[0] == '*' && !has_wildcards(glob.substr(1)))
      table.by_suffix.emplace(glob.substr(1), i);
    else
      table.others.push_back(i);
  }
  table.indexed = true;
  return table;
}

std::optional<std::string> match_glob(const GlobTable& table, std::string_view name) {
  std::string lower = lower_ascii(name);
  const GlobRule* best = nullptr;
  // The heavier glob wins; between equals a case-sensitive one ("*.C" against "*.c"), then
  // the longer, then the one earlier in the file.
  auto rank = [](const GlobRule& r) {
    return std::make_tuple(r.weight, r.case_sensitive, r.pattern.size());
  };
  auto consider = [&](const GlobRule& rule) {
    // Rank is tested before the match, which spares the dearer test for a rule that could not win.
    // Comparing addresses gives file order because the rules lie in one vector, and so the result
    // does not depend on the order in which candidates turn up.
    if (best && (rank(rule) < rank(*best) || (rank(rule) == rank(*best) && &rule > best))) return;
    if (glob_matches(rule, name, lower)) best = &rule;
  };
  if (!table.indexed) {
    for (const auto& rule : table.rules) consider(rule);
  } else {
    auto consider_all = [&](const auto& index, const std::string& key) {
      auto [first, last] = index.equal_range(key);
      for (auto it = first; it != last; ++it) consider(table.rules[it->second]);
    };
    // Keys are the glob's own text (lower case unless case-sensitive): try both forms.
    std::string exact(name);
    consider_all(table.by_literal, exact);
    if (lower != exact) consider_all(table.by_literal, lower);
    // Each tail of the name is looked up as a suffix: for a.tar.gz both .tar.gz and .gz are found,
    // and at equal weight and case rule the longer glob wins. lower_ascii keeps the length, so one
    // offset serves both forms.
    for (size_t i = 0; i < exact.size(); ++i) {
      std::string tail = exact.substr(i);
      consider_all(table.by_suffix, tail);
      std::string lower_tail = lower.substr(i);
      // The lowered tail can also reach a case-sensitive rule, as a.C does for a case-sensitive
      // *.c; glob_matches then tests it against the exact name and rejects it.
      if (lower_tail != tail) consider_all(table.by_suffix, lower_tail);
    }
    for (size_t i : table.others) consider(table.rules[i]);
  }
  if (!best) return std::nullopt;
  return best->mime_type;
}

// Scans for comment elements only and does not parse the XML as a whole. Of several texts for one
// language the first is kept.
std::optional<std::string> parse_mime_comment(std::string_view xml, std::string_view language) {
  std::optional<std::string> english;
  std::map<std::string, std::string, std::less<>> translated;
  size_t at = 0;
  while ((at = xml.find("<comment", at)) != std::string_view::npos) {
    at += 8;
    // The name must end here, or a longer tag that merely begins with the same letters would be
    // taken for a comment.
    if (at >= xml.size() ||
        (xml[at] != '>' && xml[at] != ' ' && xml[at] != '\t' && xml[at] != '\n' && xml[at] != '\r'))
      continue;
    size_t tag_end = xml.find('>', at);
    if (tag_end == std::string_view::npos) break;
    std::string_view attributes = xml.substr(at, tag_end - at);
    if (!attributes.empty() && attributes.back() == '/') continue;  // an empty element
    size_t close = xml.find("</comment>", tag_end + 1);
    if (close == std::string_view::npos) break;
    std::string text = decode_xml_text(xml.substr(tag_end + 1, close - tag_end - 1));
    // Moved past the element before its language is examined, so each continue below goes on to
    // the next one. A malformed or empty language drops the element instead of passing it off as
    // the untranslated text.
    at = close + 10;
    std::string lang;
    if (auto pos = attributes.find("xml:lang=");
        pos != std::string_view::npos && pos + 9 < attributes.size()) {
      char quote = attributes[pos + 9];
      if (quote != '"' && quote != '\'') continue;
      size_t end = attributes.find(quote, pos + 10);
      if (end == std::string_view::npos) continue;
      lang = std::string(attributes.substr(pos + 10, end - pos - 10));
      if (lang.empty()) continue;
    }
    if (lang.empty()) {
      if (!english) english = std::move(text);
    } else {
      translated.emplace(std::move(lang), std::move(text));
    }
  }
  // An empty language has no candidates, which leads straight to the untranslated text, or to
  // nullopt when there is none.
  for (const auto& candidate : language_candidates(language)) {
    if (auto it = translated.find(candidate); it != translated.end()) return it->second;
  }
  return english;
}

std::string user_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset. The first one with a value decides: LC_ALL=C gives the
    // untranslated text even when LANG names a language.
    if (!value || !*value) continue;
    std::string_view text = value;
    if (text == "C" || text == "POSIX" || text.substr(0, 2) == "C." || text.substr(0, 2) == "C@")
      return "";
    return std::string(text);
  }
  return "";
}

std::u16string file_type(std::string_view name) {
  if (auto mime_type = match_glob(system_globs(), name)) {
    if (auto comment = comment_of(*mime_type)) return *comment;
  }
  return fallback_type(name);
}

std::u16string folder_type() {
  // No glob is consulted: folders share one fixed type, whatever their names.
  if (auto comment = comment_of("inode/directory")) return *comment;
  return u"File folder";
}

}  // namespace ostrel::scripting
