// A form file: bag blocks one after another, one per control on the form.
//
//   Begin Ostrel.Quorvane Quorvane1
//      m_FileName = "a.txt"
//   End
//   Begin Ostrel.Quorvane Quorvane2
//      ...
//   End
//
// Each block is a bag file of its own (bag_file.h); comments and blank lines may stand between
// blocks. A file holding one block is a form of one control, so every bag file is a form file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/bag_file.h"

namespace ostrel::hostkit {

// The most a form file may hold, in bytes: room for a form of many controls, and a bound for
// a reader that is handed something else.
inline constexpr size_t kFormFileLimit = 64 * kBagFileLimit;

// Parses the whole text first, so a fault anywhere means nothing is taken from it. Throws
// BagFileError with the line in the whole file: for a malformed block, for a text that holds
// no block, and for two blocks of the same name (names compare without regard to ASCII case,
// as the keys do).
std::vector<BagFile> parse_bag_blocks(std::string_view text);

// The blocks one after another. Throws BagFileError (line 0) for what a block cannot carry and
// for two blocks of the same name.
std::string format_bag_blocks(const std::vector<BagFile>& blocks);

// The block named `name`, or nullptr.
const BagFile* find_bag_block(const std::vector<BagFile>& blocks, std::u16string_view name);

// The keys a form keeps for its container in each block, beside the control's own: the
// control's place on the form, in twips. The control reads only its own keys.
inline constexpr char16_t kLeftKey[] = u"Left";
inline constexpr char16_t kTopKey[] = u"Top";
bool is_container_key(std::u16string_view key);

// Block names and keys compare without regard to ASCII case.
bool same_bag_name(std::u16string_view a, std::u16string_view b);

// The form file's text with the block of the same name as `block` replaced in its place, or
// with `block` added at the end when the form has none of that name. Everything else of the
// text stays as it was, byte for byte (the other blocks, comments, line ends); the replaced
// block keeps its name as the file spells it, and the container's keys it held that `block`
// does not give. Throws BagFileError
// when `file` is not a form file or `block` cannot be written.
std::string replace_bag_block(std::string_view file, BagFile block);

}  // namespace ostrel::hostkit
