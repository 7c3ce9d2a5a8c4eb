/*
 * Encodes text into a byte buffer while counting lines and columns, and passes the buffer to the
 * descriptor once it holds kBuffered bytes, or on every call for a write-through stream. Counting
 * precedes the flush, so the position has moved even when the write then fails. finish() only adds
 * to the buffer, so a flush() has to follow it.
 */
#include "text/text_output.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "text/text_errors.h"

namespace ostrel::scripting {
namespace {

// Large enough that a write costs the kernel little per byte, small enough to stay in cache.
constexpr size_t kBuffered = 256 * 1024;

LONG add_saturating(LONG value, size_t more) {
  const auto room = static_cast<size_t>(std::numeric_limits<LONG>::max() - value);
  return more >= room ? std::numeric_limits<LONG>::max() : value + static_cast<LONG>(more);
}

}  // namespace

TextOutput::TextOutput(int fd, TextEncoding encoding, bool write_through)
    : fd_(fd), encoder_(encoding), write_through_(write_through) {
  buffer_.reserve(kBuffered + 4096);
}

void TextOutput::counted(std::u16string_view text) {
  const size_t last = text.rfind(u'\n');
  if (last == std::u16string_view::npos) {
    column_ = add_saturating(column_, text.size());
    return;
  }
  size_t line_ends = 0;
  for (size_t i = 0; i <= last; ++i) line_ends += text[i] == u'\n';
  line_ = add_saturating(line_, line_ends);
  column_ = add_saturating(1, text.size() - last - 1);
}

void TextOutput::write(std::u16string_view text, bool line_end) {
  encoder_.encode(text, buffer_);
  counted(text);
  if (line_end) {
    encoder_.encode(u"\r\n", buffer_);
    counted(u"\r\n");
  }
  if (write_through_ || buffer_.size() >= kBuffered) flush();
}

void TextOutput::finish() {
  encoder_.finish(buffer_);
}

void TextOutput::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      // Drops what the kernel already took, so a later flush repeats no bytes.
      buffer_.erase(0, done);
      fail_text_errno(err);
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

}  // namespace ostrel::scripting
