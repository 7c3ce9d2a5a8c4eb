/*
 * Decodes the bytes of a descriptor into UTF-16 units and hands them out as BSTRs, by count, by
 * line or to the end, while it tracks line and column. Units decoded but not yet taken lie in
 * units_ from next_ on; fill() adds to them, and its first call settles the encoding. Whoever
 * takes units from there passes them to consumed() and then moves next_, so the position follows
 * what was handed out, not what was read. offset_ runs ahead with the descriptor and tells take()
 * how much of a regular file is left. take() uses decoder_ unchecked, so its callers run at_end()
 * first.
 */
#include "text/text_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "ostrel/com/api.h"
#include "text/text_errors.h"

namespace ostrel::scripting {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kLargeChunk = 4 * 1024 * 1024;

// One read(); 0 at the end of the file.
size_t read_some(int fd, char* into, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) fail_text_errno(errno);
  }
}

BSTR new_text(const char16_t* units, size_t n) {
  BSTR text = SysAllocStringLen(units, static_cast<UINT>(n));
  if (!text) fail(E_OUTOFMEMORY);
  return text;
}

// `more` is compared as a size_t before it is narrowed, so a count too large for a LONG stops at
// the maximum instead of wrapping.
LONG add_saturating(LONG value, size_t more) {
  const auto room = static_cast<size_t>(std::numeric_limits<LONG>::max() - value);
  return more >= room ? std::numeric_limits<LONG>::max() : value + static_cast<LONG>(more);
}

}  // namespace

TextInput::TextInput(int fd, TextFormat format, size_t string_limit)
    : fd_(fd), format_(format), limit_(string_limit) {
  struct stat st;
  if (fstat(fd_, &st) != 0) fail_text_errno(errno);
  regular_ = S_ISREG(st.st_mode);
  if (regular_) {
    // The descriptor may already stand past the start. bytes_left() and count_rest() need offset_
    // to match its position, so each later read adds to it.
    offset_ = lseek(fd_, 0, SEEK_CUR);
    if (offset_ < 0) fail_text_errno(errno);
  }
}

void TextInput::settle_encoding() {
  // Enough bytes to see a mark; "ASCII" looks at none.
  size_t needed = format_ == TextFormat::kAscii ? 0 : 2;
  for (;;) {
    while (pending_mark_.size() < needed && !end_of_file_) {
      char buffer[4];
      const size_t n = read_some(fd_, buffer, needed - pending_mark_.size());
      if (n == 0) end_of_file_ = true;
      pending_mark_.append(buffer, n);
      offset_ += static_cast<off_t>(n);
    }
    // A third byte is asked for only when the first two can begin the UTF-8 mark, so a pipe
    // holding two other bytes is not waited on here.
    if (format_ == TextFormat::kDetect && needed == 2 && pending_mark_.starts_with("\xEF\xBB")) {
      needed = 3;
      continue;
    }
    break;
  }
  // A view into pending_mark_, which therefore is cleared only after decoding. Bytes that turn out
  // to be no mark stay in the view and are decoded as text.
  std::string_view start = pending_mark_;
  TextEncoding encoding = TextEncoding::kUtf8;
  if (format_ == TextFormat::kUnicode) {
    encoding = TextEncoding::kUtf16Le;
    if (start.starts_with("\xFF\xFE")) start.remove_prefix(2);
  } else if (format_ == TextFormat::kDetect) {
    if (start.starts_with("\xFF\xFE")) {
      encoding = TextEncoding::kUtf16Le;
      start.remove_prefix(2);
    } else if (start.starts_with("\xEF\xBB\xBF")) {
      start.remove_prefix(3);
    }
  }
  decoder_.emplace(encoding);
  units_.resize(decoder_->max_units(start.size()));
  units_.resize(decoder_->decode(start, end_of_file_, units_.data()));
  pending_mark_.clear();
}

bool TextInput::fill() {
  if (!decoder_) {
    settle_encoding();
    if (available()) return true;
  }
  // A read may give no unit at all, when the decoder holds back the start of a sequence, so
  // reading goes on until there is one.
  while (!end_of_file_) {
    if (next_ == units_.size()) {
      units_.clear();
      next_ = 0;
    } else if (next_ > units_.size() / 2) {
      // The taken units outnumber those left by now, so the erase moves fewer units than it
      // removes.
      units_.erase(0, next_);
      next_ = 0;
    }
    bytes_.resize(kChunk);
    const size_t n = read_some(fd_, bytes_.data(), bytes_.size());
    offset_ += static_cast<off_t>(n);
    end_of_file_ = n == 0;
    const size_t before = units_.size();
    units_.resize(before + decoder_->max_units(n));
    // Runs for an empty read too: as the last piece it brings out held bytes, so a file cut off
    // after E2 82 ends in U+DCE2 U+DC82.
    const size_t decoded =
        decoder_->decode({bytes_.data(), n}, end_of_file_, units_.data() + before);
    units_.resize(before + decoded);
    if (available()) return true;
  }
  return available() > 0;
}

void TextInput::ensure(size_t wanted) {
  while (available() < wanted && fill()) {
  }
}

bool TextInput::at_end() {
  return available() == 0 && !fill();
}

bool TextInput::at_end_of_line() {
  ensure(2);
  if (available() == 0) return true;
  const char16_t c = units_[next_];
  return c == u'\n' || (c == u'\r' && available() >= 2 && units_[next_ + 1] == u'\n');
}

// Only a line feed starts a new line; a carriage return is one more column. Taking "ab\ncd" adds 1
// to the line and sets the column to 3: two units after the line feed, counted from 1.
void TextInput::consumed(const char16_t* units, size_t n) {
  const auto line_ends = static_cast<size_t>(std::count(units, units + n, u'\n'));
  if (line_ends == 0) {
    column_ = add_saturating(column_, n);
    return;
  }
  size_t after_last = 0;
  while (units[n - 1 - after_last] != u'\n') ++after_last;
  line_ = add_saturating(line_, line_ends);
  column_ = add_saturating(1, after_last);
}

std::optional<size_t> TextInput::bytes_left() const {
  if (!regular_) return std::nullopt;
  struct stat st;
  if (fstat(fd_, &st) != 0) fail_text_errno(errno);
  return st.st_size > offset_ ? static_cast<size_t>(st.st_size - offset_) : 0;
}

// Works on a copy of the decoder and with pread, so the held bytes and the descriptor's position
// stay as they were for the real read. Past the limit the total is partial, which is enough for
// take() to refuse or to settle on a smaller `wanted`.
size_t TextInput::count_rest() {
  TextDecoder decoder = *decoder_;
  std::string& buffer = bytes_;  // the read buffer, unused between calls
  buffer.resize(kLargeChunk);
  size_t total = available();
  for (off_t at = offset_;;) {
    ssize_t n = pread(fd_, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_text_errno(errno);
    }
    total += decoder.decode({buffer.data(), static_cast<size_t>(n)}, n == 0, nullptr);
    if (n == 0 || total > limit_) return total;
    at += n;
  }
}

BSTR TextInput::take(size_t wanted) {
  if (available() >= wanted) {
    // Allocated before the position moves, so a failure here loses no text.
    BSTR text = new_text(units_.data() + next_, wanted);
    consumed(units_.data() + next_, wanted);
    next_ += wanted;
    return text;
  }
  const std::optional<size_t> left = bytes_left();
  if (!left) {
    // A pipe or a terminal: its length shows only as it is read.
    while (available() < wanted && fill())
      if (available() > limit_) fail(E_OUTOFMEMORY);
    return take(std::min(wanted, available()));
  }
  // The result is min(wanted, the units left), which lie between these bounds. The rest of
  // the file is counted where the bounds leave the limit open, and where all of a rest longer
  // than a read is wanted: the result is then allocated once at its size, and the bytes go
  // through one buffer twice rather than all into memory at once.
  const size_t upper = available() + decoder_->max_units(*left);
  const size_t lower = available() + decoder_->min_units(*left);
  if (std::min(wanted, lower) > limit_) fail(E_OUTOFMEMORY);
  size_t room = std::min(wanted, upper);
  // With 300,000 bytes of UTF-8 left and nothing buffered, read_all() has an upper bound of
  // 300,000 units; if all are three-byte characters, the count brings room down to 100,000.
  if (room > limit_ || (wanted >= upper && *left > kChunk)) room = std::min(wanted, count_rest());
  if (room > limit_) fail(E_OUTOFMEMORY);

  BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(room));
  if (!text) fail(E_OUTOFMEMORY);
  size_t n = 0;
  try {
    while (n < room) {
      if (available()) {
        const size_t k = std::min(room - n, available());
        std::memcpy(text + n, units_.data() + next_, k * sizeof(char16_t));
        consumed(text + n, k);
        next_ += k;
        n += k;
        continue;
      }
      if (end_of_file_) break;
      // The bytes of the rest go straight into the result while they surely fit in it.
      const size_t per_unit = decoder_->encoding() == TextEncoding::kUtf8 ? 1 : 2;
      // Ten missing units still read 64 KiB, a million in UTF-8 a million bytes, and no read
      // exceeds 4 MiB.
      bytes_.resize(std::clamp((room - n) * per_unit, kChunk, kLargeChunk));
      const size_t got = read_some(fd_, bytes_.data(), bytes_.size());
      offset_ += static_cast<off_t>(got);
      end_of_file_ = got == 0;
      // max_units() includes the held bytes, so decoding cannot run past the end of the BSTR.
      // Otherwise the units go through units_, empty at this point, and what exceeds room stays
      // there for the next call.
      if (!end_of_file_ && decoder_->max_units(got) <= room - n) {
        const size_t k = decoder_->decode({bytes_.data(), got}, false, text + n);
        consumed(text + n, k);
        n += k;
      } else {
        units_.clear();
        next_ = 0;
        units_.resize(decoder_->max_units(got));
        units_.resize(decoder_->decode({bytes_.data(), got}, end_of_file_, units_.data()));
      }
    }
  } catch (...) {
    // Nothing else owns the BSTR yet. Units copied before the failure stay consumed.
    SysFreeString(text);
    throw;
  }
  if (n == room) return text;
  // The file was shorter than its bounds said (a multi-byte text, or it shrank meanwhile).
  BSTR exact = SysAllocStringLen(text, static_cast<UINT>(n));
  SysFreeString(text);
  if (!exact) fail(E_OUTOFMEMORY);
  return exact;
}

BSTR TextInput::read(size_t characters) {
  // Asking for nothing succeeds even at the end of the file, hence the order of these checks.
  if (characters == 0) return new_text(u"", 0);
  if (at_end()) fail_text(kInputPastEndOfFile);
  return take(characters);
}

BSTR TextInput::read_all() {
  if (at_end()) fail_text(kInputPastEndOfFile);
  return take(std::numeric_limits<size_t>::max());
}

BSTR TextInput::read_line() {
  if (at_end()) fail_text(kInputPastEndOfFile);
  std::u16string line;
  while (available() || fill()) {
    // Taken anew each round, since fill() may move the storage of units_.
    const char16_t* start = units_.data() + next_;
    const char16_t* end = units_.data() + units_.size();
    const char16_t* found = std::find(start, end, u'\n');
    const size_t taken = static_cast<size_t>(found - start);
    if (line.size() + taken > limit_) fail(E_OUTOFMEMORY);
    line.append(start, taken);
    if (found != end) {
      consumed(start, taken + 1);
      next_ += taken + 1;
      // Checked on the joined line, so a pair split between two fills still counts: "ab\r" then
      // "\n" gives "ab". A carriage return at the end of the file, with no line feed, is kept.
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      return new_text(line.data(), line.size());
    }
    consumed(start, taken);
    next_ += taken;
  }
  return new_text(line.data(), line.size());
}

// Unlike skip_line(), reaching the end early is no error.
void TextInput::skip(size_t characters) {
  while (characters && (available() || fill())) {
    const size_t k = std::min(characters, available());
    consumed(units_.data() + next_, k);
    next_ += k;
    characters -= k;
  }
}

void TextInput::skip_line() {
  if (at_end()) fail_text(kInputPastEndOfFile);
  while (available() || fill()) {
    const char16_t* start = units_.data() + next_;
    const char16_t* end = units_.data() + units_.size();
    const char16_t* found = std::find(start, end, u'\n');
    // Includes the line feed when there is one: 3 units for "ab\ncd".
    const size_t taken = static_cast<size_t>(found - start) + (found != end);
    consumed(start, taken);
    next_ += taken;
    if (found != end) return;
  }
}

}  // namespace ostrel::scripting
