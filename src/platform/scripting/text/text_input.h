// The reading side of a text stream: the file's bytes decoded as they are asked for, and the
// line and column of the next character.
//
// A line ends at LF or CR LF; a lone CR belongs to its line. The encoding is settled by the
// first bytes, when they are first needed (a standard input is not read before then):
// TristateUseDefault takes FF FE for UTF-16 LE and EF BB BF for UTF-8, skipping the mark, and
// anything else as UTF-8; Unicode skips an FF FE at the start; "ASCII" takes every byte as it
// is. A result longer than the string limit fails with E_OUTOFMEMORY before it is allocated.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ostrel/com/types.h"
#include "text/text_codec.h"

namespace ostrel::scripting {

enum class TextFormat { kAscii, kUnicode, kDetect };

// The longest text a String holds: 2^31 - 1 bytes of UTF-16.
inline constexpr size_t kStringLimit = 0x3FFFFFFF;

class TextInput {
 public:
  // Reads `fd` (not owned) from its current offset.
  TextInput(int fd, TextFormat format, size_t string_limit = kStringLimit);

  bool at_end();
  bool at_end_of_line();
  // Each throws 62 at the end (Read of 0 characters excepted) and E_OUTOFMEMORY for a result
  // beyond the string limit; the result is a new BSTR.
  BSTR read(size_t characters);
  BSTR read_line();
  BSTR read_all();
  void skip(size_t characters);
  void skip_line();  // 62 at the end

  LONG line() const { return line_; }
  LONG column() const { return column_; }

 private:
  size_t available() const { return units_.size() - next_; }
  // Decodes more into units_; false at the end of the file.
  bool fill();
  // Makes `wanted` units available, or as many as remain.
  void ensure(size_t wanted);
  void settle_encoding();
  // Bytes left in the file beyond what was read, for a regular file; nullopt for a pipe or
  // a terminal, whose length is not known.
  std::optional<size_t> bytes_left() const;
  // The units that the rest of the file decodes to, read without consuming it.
  size_t count_rest();
  // The result of taking up to `wanted` units: checked against the limit before allocating.
  BSTR take(size_t wanted);
  void consumed(const char16_t* units, size_t n);  // counts lines and columns

  int fd_;
  TextFormat format_;
  size_t limit_;
  std::optional<TextDecoder> decoder_;  // once the encoding is settled
  std::string pending_mark_;            // bytes read while settling it, to decode first
  bool end_of_file_ = false;
  off_t offset_ = 0;  // of the file, past the bytes read so far
  bool regular_ = false;
  std::u16string units_;  // decoded, from next_ on not yet consumed
  size_t next_ = 0;
  std::string bytes_;  // the read buffer
  LONG line_ = 1;
  LONG column_ = 1;
};

}  // namespace ostrel::scripting
