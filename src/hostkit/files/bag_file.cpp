/*
 * Turns the text of one bag, a Begin line, KEY = VALUE lines and an End line, into a BagFile and
 * back. Reading goes line by line: the line's bytes are checked, a LineReader cuts it into words
 * and a value, and a three-way state decides what kind of line may come next. Writing checks the
 * names and values as it builds the text, and the size at the end. Either way a fault is thrown as
 * BagFileError, with the line's number when reading and 0 when writing, so no partial result comes
 * back.
 */
#include "files/bag_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "files/lines.h"
#include "output/text.h"

namespace ostrel::hostkit {
namespace {

// The ranges are spelled out so that no locale has a say and bytes from 0x80 up are refused. Names
// are therefore ASCII, which the parser relies on when it widens them byte by byte.
bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9');
}
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool same_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Keys are names, so ASCII; two keys that differ only in case are the same key.
std::string folded_key(std::string_view key) {
  std::string folded(key);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// One line of the file, read left to right.
class LineReader {
 public:
  LineReader(std::string_view line, size_t number) : line_(line), number_(number) {}

  [[noreturn]] void fail(const std::string& reason) const { throw BagFileError(number_, reason); }

  void skip_blanks() {
    while (at_ < line_.size() && is_blank(line_[at_])) ++at_;
  }
  // True at the end of the line or at a comment.
  bool at_end() {
    // An apostrophe starts a comment only between tokens: one inside a quoted text has already
    // been consumed by quoted_text().
    skip_blanks();
    return at_ == line_.size() || line_[at_] == '\'';
  }
  void expect_end(const char* after) {
    if (!at_end()) fail(std::string("unexpected text after ") + after);
  }
  // A word: letters, digits, '_' and '.', as a keyword, a class or a name.
  std::string_view word() {
    // Gives an empty view, without failing, when the next character cannot belong to a word, so
    // callers test for that. Dots are let through for the class name; names and keys refuse them
    // afterwards.
    skip_blanks();
    const size_t start = at_;
    while (at_ < line_.size() && (is_name_char(line_[at_]) || line_[at_] == '.')) ++at_;
    return line_.substr(start, at_ - start);
  }
  bool take(char c) {
    skip_blanks();
    if (at_ < line_.size() && line_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool next_is(char c) {
    skip_blanks();
    return at_ < line_.size() && line_[at_] == c;
  }

  BagValue value() {
    skip_blanks();
    if (take('"')) return quoted_text();
    return number();
  }

 private:
  // Starts just past the opening quote, which value() took. A doubled quote stands for one quote
  // and a single one ends the text: "a""b" gives a"b, and """" gives one quote.
  std::u16string quoted_text() {
    std::string bytes;
    for (;;) {
      if (at_ == line_.size()) fail("the text has no closing quote");
      const char c = line_[at_++];
      if (c != '"') {
        bytes.push_back(c);
      } else if (at_ < line_.size() && line_[at_] == '"') {
        bytes.push_back('"');
        ++at_;
      } else {
        break;
      }
    }
    auto text = utf8_to_utf16_strict(bytes);
    if (!text) fail("the text is not valid UTF-8");
    return *text;
  }

  // Scans the form first, then converts. Digits are required before the point, after it and after
  // the exponent's mark, so .5, 5. and 1e are refused, as is a leading plus.
  BagValue number() {
    const size_t start = at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < line_.size() && line_[at_] == '-') ++at_;
    bool whole = true;
    bool ok = digits();
    if (ok && at_ < line_.size() && line_[at_] == '.') {
      ++at_;
      whole = false;
      ok = digits();
    }
    if (ok && at_ < line_.size() && (line_[at_] == 'e' || line_[at_] == 'E')) {
      ++at_;
      whole = false;
      if (at_ < line_.size() && (line_[at_] == '+' || line_[at_] == '-')) ++at_;
      ok = digits();
    }
    // The number must end at a blank, a comment or the line's end, so 12abc fails here instead of
    // being read as 12.
    if (!ok || (at_ < line_.size() && !is_blank(line_[at_]) && line_[at_] != '\''))
      fail("expected a double-quoted text or a number after '='");
    const std::string_view text = line_.substr(start, at_ - start);
    // A number without point or exponent is an int32_t if it fits; otherwise it falls through to
    // double. So 12 is an integer, 12.0 a double, and 3000000000, above 2147483647, also a double.
    if (whole) {
      int32_t n;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (error == std::errc() && end == text.data() + text.size()) return n;
    }
    double d;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (error != std::errc() || !std::isfinite(d)) fail("the number is out of range");
    return d;
  }

  std::string_view line_;
  size_t number_;
  size_t at_ = 0;
};

void check_line_bytes(std::string_view line, size_t number) {
  if (!utf8_to_utf16_strict(line)) throw BagFileError(number, "the line is not valid UTF-8");
  for (char c : line) {
    // Where char is signed, bytes of multibyte characters are negative and would pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F)
      throw BagFileError(number, "the line holds a control character");
  }
}

// The inverse of quoted_text(): it doubles each quote inside. Control characters other than tab
// are refused because check_line_bytes() would reject them on reading, and a line feed would cut
// the value in two.
std::string quote_text(const std::u16string& key, const std::u16string& text) {
  const std::string what = "the value of " + utf16_to_utf8_display(key);
  if (has_lone_surrogate(text))
    throw BagFileError(0, what + " is not valid Unicode and cannot be saved as UTF-8 text");
  for (char16_t unit : text)
    if ((unit < 0x20 && unit != u'\t') || unit == 0x7F)
      throw BagFileError(0, what +
                                " holds a line break or another control character, which a "
                                "bag file cannot carry");
  std::string out = "\"";
  for (char c : utf16_to_utf8_display(text)) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out + "\"";
}

std::string format_number(const std::u16string& key, double value) {
  if (!std::isfinite(value))
    throw BagFileError(0, "the value of " + utf16_to_utf8_display(key) + " is not a finite number");
  char buffer[64];
  // Gives the shortest text that reads back as the same double, at most 24 characters, so the
  // buffer suffices. 5.0 comes out as 5, which number() would read as an integer without the mark
  // added below.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // A whole double keeps a mark of its kind, so it reads back as a Double.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

bool is_name(std::u16string_view text) {
  // Units are compared with 0x7F before they are narrowed; otherwise U+0141 would become 0x41 and
  // pass for the letter A.
  if (text.empty() || text[0] > 0x7F || !is_name_start(static_cast<char>(text[0]))) return false;
  for (char16_t unit : text)
    if (unit > 0x7F || !is_name_char(static_cast<char>(unit))) return false;
  return true;
}

}  // namespace

BagFile parse_bag_file(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  enum class State { kBeforeBegin, kInside, kAfterEnd } state = State::kBeforeBegin;
  BagFile bag;
  std::unordered_map<std::string, size_t> key_lines;  // folded key to the line that gave it
  size_t begin_line = 0;
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    std::string_view line = take_line(text);
    check_line_bytes(line, number);

    LineReader reader(line, number);
    // Blank and comment lines are skipped in every state, so they may also stand before Begin and
    // after End, but they still count as lines and their bytes are still checked.
    if (reader.at_end()) continue;
    const std::string_view first = reader.word();
    if (state == State::kAfterEnd) reader.fail("unexpected text after End");
    if (same_ascii_ignoring_case(first, "Begin")) {
      if (state == State::kInside) reader.fail("a nested Begin is not supported");
      const std::string_view klass = reader.word();
      if (!same_ascii_ignoring_case(klass, kBagClass))
        reader.fail("expected Begin " + std::string(kBagClass) + " NAME");
      const std::string_view name = reader.word();
      if (name.empty() || !is_name_start(name[0]) || name.find('.') != std::string_view::npos)
        reader.fail("expected the instance's name after Begin " + std::string(kBagClass));
      reader.expect_end("the instance's name");
      bag.name = std::u16string(name.begin(), name.end());
      state = State::kInside;
      begin_line = number;
    } else if (state == State::kBeforeBegin) {
      reader.fail("expected Begin " + std::string(kBagClass) + " NAME");
    } else if (same_ascii_ignoring_case(first, "End") && !reader.next_is('=')) {
      reader.expect_end("End");
      state = State::kAfterEnd;
    } else {
      if (first.empty() || !is_name_start(first[0]) || first.find('.') != std::string_view::npos)
        reader.fail("expected KEY = VALUE");
      if (!reader.take('=')) reader.fail("expected '=' after " + std::string(first));
      BagEntry entry{std::u16string(first.begin(), first.end()), reader.value()};
      reader.expect_end("the value");
      // try_emplace leaves an existing entry alone, so for a repeated key, in whatever case,
      // `earlier` still holds the line that gave it first.
      const auto [earlier, fresh] = key_lines.try_emplace(folded_key(first), number);
      if (!fresh)
        reader.fail(std::string(first) + " is given twice (first on line " +
                    std::to_string(earlier->second) + ")");
      bag.entries.push_back(std::move(entry));
    }
  }
  if (state == State::kBeforeBegin)
    throw BagFileError(number == 0 ? 1 : number,
                       "no Begin " + std::string(kBagClass) + " NAME line");
  if (state == State::kInside)
    throw BagFileError(number, "the Begin on line " + std::to_string(begin_line) + " has no End");
  return bag;
}

std::string format_bag_file(const BagFile& bag) {
  if (!is_name(bag.name)) throw BagFileError(0, "the instance's name is not a name");
  std::string out =
      "Begin " + std::string(kBagClass) + " " + utf16_to_utf8_display(bag.name) + "\n";
  for (const BagEntry& entry : bag.entries) {
    if (!is_name(entry.key))
      throw BagFileError(
          0, "the key " + utf16_to_utf8_display(entry.key) + " is not a name and cannot be saved");
    out += "   " + utf16_to_utf8_display(entry.key) + " = ";
    if (auto* text = std::get_if<std::u16string>(&entry.value)) {
      out += quote_text(entry.key, *text);
    } else if (auto* n = std::get_if<int32_t>(&entry.value)) {
      // Written without point or exponent, which is what makes number() read it back as an
      // int32_t.
      out += std::to_string(*n);
    } else {
      out += format_number(entry.key, std::get<double>(entry.value));
    }
    out += "\n";
  }
  out += "End\n";
  // The limit counts UTF-8 bytes with quotes doubled and indents included, so it can be checked
  // only on the finished text.
  if (out.size() > kBagFileLimit)
    throw BagFileError(0, "the bag takes " + std::to_string(out.size()) + " bytes, more than the " +
                              std::to_string(kBagFileLimit) + " a bag file may hold");
  return out;
}

}  // namespace ostrel::hostkit
