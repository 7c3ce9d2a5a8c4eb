// Type: the kind of a file as the shared-mime-info database names it.
//
// globs2 maps names to MIME types ("weight:type:glob[:flags]", flag "cs" for a
// case-sensitive glob); <media>/<subtype>.xml holds the type's comment in many languages.
// Both are parsed once per process. The parsers take bytes and accept anything: a line or
// an element they do not understand is skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel::scripting {

struct GlobRule {
  int weight;
  std::string mime_type;
  std::string pattern;
  bool case_sensitive;
};

struct GlobTable {
  std::vector<GlobRule> rules;
  // The rules by the way they match (positions in `rules`), filled by parse_globs2 so that
  // a lookup need not try every rule; a table without them is searched rule by rule.
  bool indexed = false;
  std::unordered_multimap<std::string, size_t> by_suffix;   // "*.txt": the text after "*"
  std::unordered_multimap<std::string, size_t> by_literal;  // "Makefile"
  std::vector<size_t> others;                               // every other glob
};

GlobTable parse_globs2(std::string_view bytes);

// The MIME type whose glob matches `name`: the highest weight wins, then a case-sensitive
// glob, then the longest, then the first in the file.
std::optional<std::string> match_glob(const GlobTable& table, std::string_view name);

// The comment of a type's XML in `language` ("ru_RU", "pt_BR@x", "de"), trying the
// language without country and modifier before English (the comment without xml:lang).
std::optional<std::string> parse_mime_comment(std::string_view xml, std::string_view language);

// The user's language for texts: LC_ALL, else LC_MESSAGES, else LANG; "" for C and POSIX.
std::string user_language();

// What Type reports for a file named `name` (bytes) and for a folder.
std::u16string file_type(std::string_view name);
std::u16string folder_type();

}  // namespace ostrel::scripting
