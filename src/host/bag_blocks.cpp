#include "bag_blocks.h"

#include <unordered_map>

#include "text.h"

namespace ostrel::host {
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

bool only_blanks_and_comments(std::string_view text) {
  while (!text.empty()) {
    std::string_view line = take_line(text);
    size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at < line.size() && line[at] != '\'') return false;
  }
  return true;
}

std::u16string folded(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// `lines` gives each block's first line, or is empty when the blocks come from no file.
void check_names_unique(const std::vector<BagFile>& blocks, const std::vector<size_t>& lines) {
  std::unordered_map<std::u16string, size_t> first;  // folded name -> index of its block
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto [found, added] = first.emplace(folded(blocks[i].name), i);
    if (added) continue;
    std::string reason = "a second block named " + utf16_to_utf8_display(blocks[i].name);
    if (!lines.empty())
      reason += " (the first is on line " + std::to_string(lines[found->second]) + ")";
    throw BagFileError(lines.empty() ? 0 : lines[i], reason);
  }
}

bool same_name(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && folded(a) == folded(b);
}

}  // namespace

std::vector<BagFile> parse_bag_blocks(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<BagFile> blocks;
  std::vector<size_t> lines;
  for (const BlockText& piece : cut_after_each_end(text)) {
    // What follows the last End may be comments; anything else is a block without its End,
    // which the parse of that piece reports.
    if (!blocks.empty() && only_blanks_and_comments(piece.text)) continue;
    try {
      blocks.push_back(parse_bag_file(piece.text));
    } catch (const BagFileError& e) {
      throw BagFileError(e.line() + piece.first_line - 1, e.what());
    }
    lines.push_back(piece.first_line);
  }
  if (blocks.empty()) return {parse_bag_file(text)};  // reports the missing Begin
  check_names_unique(blocks, lines);
  return blocks;
}

std::string format_bag_blocks(const std::vector<BagFile>& blocks) {
  check_names_unique(blocks, {});
  std::string out;
  for (const BagFile& block : blocks) out += format_bag_file(block);
  return out;
}

const BagFile* find_bag_block(const std::vector<BagFile>& blocks, std::u16string_view name) {
  for (const BagFile& block : blocks)
    if (same_name(block.name, name)) return &block;
  return nullptr;
}

void put_bag_block(std::vector<BagFile>& blocks, BagFile block) {
  for (BagFile& existing : blocks) {
    if (same_name(existing.name, block.name)) {
      existing = std::move(block);
      return;
    }
  }
  blocks.push_back(std::move(block));
}

}  // namespace ostrel::host
