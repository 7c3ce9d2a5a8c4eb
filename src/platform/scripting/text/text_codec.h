// The bytes of a text stream and the UTF-16 text that scripts see, in both directions.
//
// UTF-8 ("ASCII" to scripts) reads every byte that is not part of a well-formed sequence as
// the lone surrogate U+DC80..U+DCFF of that byte, so any file reads back to the very same
// bytes when written out again. UTF-16 LE reads two bytes to a unit; an odd last byte is no
// character. Both directions work piece by piece: a sequence split between two reads, or a
// surrogate pair split between two writes, comes out as if it had arrived whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::scripting {

enum class TextEncoding { kUtf8, kUtf16Le };

class TextDecoder {
 public:
  explicit TextDecoder(TextEncoding encoding) : encoding_(encoding) {}
  TextEncoding encoding() const { return encoding_; }

  // Bounds on the units that `bytes` more bytes decode to, with what is held back.
  size_t max_units(size_t bytes) const;
  size_t min_units(size_t bytes) const;

  // Decodes what was held back and `bytes` into `out`, which has room for max_units(bytes);
  // returns the units written (with a null `out`, only counts them). Unless `last`, a sequence cut
  // off at the end is held back for the next call; with `last` it is decoded as it stands.
  size_t decode(std::string_view bytes, bool last, char16_t* out);
  // The units that decode would write, without writing them or changing what is held back.
  size_t count(std::string_view bytes, bool last) const;

  size_t held() const { return held_size_; }

 private:
  TextEncoding encoding_;
  char held_[4];
  size_t held_size_ = 0;
};

class TextEncoder {
 public:
  explicit TextEncoder(TextEncoding encoding) : encoding_(encoding) {}

  // Appends the bytes of `text` to `out`. In UTF-8 a high surrogate at the end is held back
  // until the next call shows whether a low one follows; a lone surrogate outside
  // U+DC80..U+DCFF has no bytes of its own and is written as U+FFFD.
  void encode(std::u16string_view text, std::string& out);
  // Writes a held-back high surrogate (as U+FFFD): the text has ended.
  void finish(std::string& out);

 private:
  TextEncoding encoding_;
  char16_t held_high_ = 0;
};

}  // namespace ostrel::scripting
