#include "files/bag_blocks.h"

#include <algorithm>
#include <unordered_map>

#include "files/lines.h"
#include "output/text.h"

namespace ostrel::hostkit {
namespace {

// True when the line is an End line: the word End (in any case) first, and no '=' after it
// (a key named End is followed by one).
bool is_end_line(std::string_view line) {
  size_t at = 0;
  auto skip_blanks = [&] {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  };
  skip_blanks();
  constexpr std::string_view kEnd = "end";
  if (line.size() - at < kEnd.size()) return false;
  for (char expected : kEnd) {
    char c = line[at++];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != expected) return false;
  }
  if (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\'') return false;
  skip_blanks();
  return at == line.size() || line[at] != '=';
}

// A block's text and the line of the file it starts on.
struct BlockText {
  std::string_view text;
  size_t first_line = 1;
};

// Cuts the file after each End line. A value never spans lines, so the cut needs no parse of
// its own; each piece is then parsed whole as a bag file, which checks everything else.
std::vector<BlockText> cut_after_each_end(std::string_view text) {
  std::vector<BlockText> pieces;
  size_t line = 1;
  size_t piece_line = 1;
  size_t piece_start = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t newline = text.find('\n', at);
    const size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view rest = text.substr(at, next - at);
    if (is_end_line(take_line(rest))) {
      pieces.push_back({text.substr(piece_start, next - piece_start), piece_line});
      piece_start = next;
      piece_line = line + 1;
    }
    at = next;
    ++line;
  }
  if (piece_start < text.size()) pieces.push_back({text.substr(piece_start), piece_line});
  return pieces;
}

bool only_blanks_and_comments(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at == line.size() || line[at] == '\'';
}

// A block as it stands in the file: from the start of its Begin line (comments before it
// belong to the file, not to the block) to the end of its End line.
struct BlockSpan {
  BagFile block;
  size_t begin = 0;
  size_t end = 0;
  size_t line = 1;  // of the Begin
};

std::u16string folded(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && folded(a) == folded(b);
}

// A block's name and its line in the file (0 when the blocks come from no file).
struct NameAt {
  std::u16string_view name;
  size_t line = 0;
};

void check_names_unique(const std::vector<NameAt>& names) {
  std::unordered_map<std::u16string, size_t> first;  // folded name -> index of its block
  for (size_t i = 0; i < names.size(); ++i) {
    const auto [found, added] = first.emplace(folded(names[i].name), i);
    if (added) continue;
    std::string reason = "a second block named " + utf16_to_utf8_display(names[i].name);
    if (names[i].line != 0)
      reason += " (the first is on line " + std::to_string(names[found->second].line) + ")";
    throw BagFileError(names[i].line, reason);
  }
}

// `text` without its byte-order mark; offsets count from there.
std::vector<BlockSpan> parse_spans(std::string_view text) {
  std::vector<BlockSpan> spans;
  for (const BlockText& piece : cut_after_each_end(text)) {
    // Skip the blank and comment lines before the Begin; what follows the last End may be
    // nothing else, and anything else is a block without its End, which its parse reports.
    std::string_view rest = piece.text;
    size_t skipped = 0, line = piece.first_line;
    while (!rest.empty()) {
      std::string_view after = rest;
      const std::string_view first = take_line(after);
      if (!only_blanks_and_comments(first)) break;
      skipped += rest.size() - after.size();
      rest = after;
      ++line;
    }
    if (rest.empty()) continue;  // only the last piece can be: it ends at no End line
    BlockSpan span;
    try {
      span.block = parse_bag_file(rest);
    } catch (const BagFileError& e) {
      throw BagFileError(e.line() + line - 1, e.what());
    }
    span.begin = static_cast<size_t>(piece.text.data() - text.data()) + skipped;
    span.end = span.begin + rest.size();
    span.line = line;
    spans.push_back(std::move(span));
  }
  if (spans.empty()) parse_bag_file(text);  // reports the missing Begin
  std::vector<NameAt> names;
  for (const BlockSpan& span : spans) names.push_back({span.block.name, span.line});
  check_names_unique(names);
  return spans;
}

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace

bool same_bag_name(std::u16string_view a, std::u16string_view b) {
  return same_name(a, b);
}

bool is_container_key(std::u16string_view key) {
  return same_name(key, kLeftKey) || same_name(key, kTopKey);
}

std::vector<BagFile> parse_bag_blocks(std::string_view text) {
  std::vector<BagFile> blocks;
  for (BlockSpan& span : parse_spans(without_byte_order_mark(text)))
    blocks.push_back(std::move(span.block));
  return blocks;
}

std::string format_bag_blocks(const std::vector<BagFile>& blocks) {
  std::vector<NameAt> names;
  for (const BagFile& block : blocks) names.push_back({block.name, 0});
  check_names_unique(names);
  std::string out;
  for (const BagFile& block : blocks) out += format_bag_file(block);
  return out;
}

const BagFile* find_bag_block(const std::vector<BagFile>& blocks, std::u16string_view name) {
  for (const BagFile& block : blocks)
    if (same_name(block.name, name)) return &block;
  return nullptr;
}

std::string replace_bag_block(std::string_view file, BagFile block) {
  const std::string_view text = without_byte_order_mark(file);
  const size_t mark = file.size() - text.size();
  const std::vector<BlockSpan> spans = parse_spans(text);
  for (const BlockSpan& span : spans) {
    if (!same_name(span.block.name, block.name)) continue;
    block.name = span.block.name;  // as the file spells it
    for (const BagEntry& old : span.block.entries) {
      if (!is_container_key(old.key)) continue;
      const bool written =
          std::any_of(block.entries.begin(), block.entries.end(),
                      [&](const BagEntry& e) { return same_name(e.key, old.key); });
      if (!written) block.entries.push_back(old);
    }
    return std::string(file.substr(0, mark + span.begin)) + format_bag_file(block) +
           std::string(text.substr(span.end));
  }
  std::string out(file);
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out + format_bag_file(block);
}

}  // namespace ostrel::hostkit
