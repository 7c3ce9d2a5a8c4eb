// The writing side of a text stream: the text encoded into a buffer that goes to the file
// when it fills and at Close, and the line and column that the next character will have.
#pragma once

#include <string>
#include <string_view>

#include "ostrel/com/types.h"
#include "text/text_codec.h"

namespace ostrel::scripting {

class TextOutput {
 public:
  // Writes to `fd` (not owned). `write_through`: every call's text goes out before it
  // returns (a standard stream, which others read as it is written).
  TextOutput(int fd, TextEncoding encoding, bool write_through);

  // `text`, and CR LF after it with `line_end`. Throws the write's failure (61 for a full
  // disk); what was not written stays buffered.
  void write(std::u16string_view text, bool line_end = false);
  // Bytes that are no text (a byte-order mark): they move neither line nor column.
  void put_bytes(std::string_view bytes) { buffer_.append(bytes); }
  // The text was written whole; a lone high surrogate held back goes out as U+FFFD.
  void finish();
  void flush();

  LONG line() const { return line_; }
  LONG column() const { return column_; }

 private:
  void counted(std::u16string_view text);

  int fd_;
  TextEncoder encoder_;
  bool write_through_;
  std::string buffer_;
  LONG line_ = 1;
  LONG column_ = 1;
};

}  // namespace ostrel::scripting
