#include "text/text_codec.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ostrel/com/unicode.h"

namespace ostrel::scripting {
namespace {

namespace unicode = com::unicode;

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length that a lead byte announces, or 1 for a byte that starts no sequence.
size_t announced_length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 1;
}

// Where the bytes stop being decodable without more of them: the start of a sequence at the
// end that its lead byte says goes on beyond it. Every sequence before it decodes the same
// whatever follows, since a lead byte inside a sequence's announced span breaks it anyway.
size_t complete_prefix(std::string_view bytes) {
  const size_t size = bytes.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto b = static_cast<unsigned char>(bytes[size - back]);
    if (is_continuation(b)) continue;
    return announced_length(b) > back ? size - back : size;
  }
  return size;
}

// Decodes whole UTF-8 into `out` (nullptr: counts only).
size_t decode_utf8(std::string_view bytes, char16_t* out) {
  const size_t size = bytes.size();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = 0;
  size_t at = 0;
  while (at < size) {
    // Runs of ASCII, sixteen bytes at a time where they can be.
    while (at + 16 <= size) {
#if defined(__SSE2__)
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      if (_mm_movemask_epi8(block)) break;
      if (out) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 8), _mm_unpackhi_epi8(block, zero));
      }
#else
      uint64_t words[2];
      std::memcpy(words, data + at, 16);
      if ((words[0] | words[1]) & 0x8080808080808080u) break;
      if (out)
        for (size_t i = 0; i < 16; ++i) out[n + i] = data[at + i];
#endif
      n += 16;
      at += 16;
    }
    if (at >= size) break;
    if (data[at] < 0x80) {
      if (out) out[n] = data[at];
      ++n;
      ++at;
      continue;
    }
    char32_t code_point;
    const size_t length = unicode::decode_utf8_at(bytes, at, code_point);
    if (length == 0) {
      if (out) out[n] = static_cast<char16_t>(0xDC00 | data[at]);
      ++n;
      ++at;
    } else if (code_point < 0x10000) {
      if (out) out[n] = static_cast<char16_t>(code_point);
      ++n;
      at += length;
    } else {
      if (out) {
        const char32_t c = code_point - 0x10000;
        out[n] = static_cast<char16_t>(0xD800 + (c >> 10));
        out[n + 1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      }
      n += 2;
      at += length;
    }
  }
  return n;
}

size_t decode_utf16(std::string_view bytes, char16_t* out) {
  const size_t n = bytes.size() / 2;
  if (out) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < n; ++i)
      out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  return n;
}

}  // namespace

size_t TextDecoder::max_units(size_t bytes) const {
  const size_t total = bytes + held_size_;
  return encoding_ == TextEncoding::kUtf8 ? total : total / 2;
}

size_t TextDecoder::min_units(size_t bytes) const {
  const size_t total = bytes + held_size_;
  // Three bytes to one unit is the fewest units UTF-8 gives (a four-byte sequence gives two).
  return encoding_ == TextEncoding::kUtf8 ? total / 3 : total / 2;
}

size_t TextDecoder::decode(std::string_view bytes, bool last, char16_t* out) {
  std::string joined;
  if (held_size_) {
    joined.assign(held_, held_size_);
    joined.append(bytes);
    bytes = joined;
    held_size_ = 0;
  }
  size_t whole = bytes.size();
  if (!last)
    whole = encoding_ == TextEncoding::kUtf8 ? complete_prefix(bytes) : bytes.size() & ~size_t{1};
  else if (encoding_ == TextEncoding::kUtf16Le)
    whole = bytes.size() & ~size_t{1};  // an odd last byte is no character
  const std::string_view decoded = bytes.substr(0, whole);
  const size_t n =
      encoding_ == TextEncoding::kUtf8 ? decode_utf8(decoded, out) : decode_utf16(decoded, out);
  if (!last) {
    held_size_ = bytes.size() - whole;
    std::memcpy(held_, bytes.data() + whole, held_size_);
  }
  return n;
}

size_t TextDecoder::count(std::string_view bytes, bool last) const {
  TextDecoder copy = *this;
  return copy.decode(bytes, last, nullptr);
}

void TextEncoder::encode(std::u16string_view text, std::string& out) {
  if (encoding_ == TextEncoding::kUtf16Le) {
    const size_t start = out.size();
    out.resize(start + text.size() * 2);
    char* p = out.data() + start;
    for (char16_t unit : text) {
      *p++ = static_cast<char>(unit & 0xFF);
      *p++ = static_cast<char>(unit >> 8);
    }
    return;
  }
  size_t i = 0;
  if (held_high_ && !text.empty()) {
    const char16_t high = held_high_;
    held_high_ = 0;
    if (unicode::is_low_surrogate(text[0])) {
      unicode::append_utf8(out, unicode::combine_surrogates(high, text[0]));
      i = 1;
    } else {
      unicode::append_utf8(out, 0xFFFD);
    }
  }
  out.reserve(out.size() + text.size());
  for (; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (!unicode::is_surrogate(unit)) {
      unicode::append_utf8(out, unit);
    } else if (unicode::is_high_surrogate(unit)) {
      if (i + 1 == text.size()) {
        held_high_ = unit;
      } else if (unicode::is_low_surrogate(text[i + 1])) {
        unicode::append_utf8(out, unicode::combine_surrogates(unit, text[i + 1]));
        ++i;
      } else {
        unicode::append_utf8(out, 0xFFFD);
      }
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      out += static_cast<char>(unit & 0xFF);  // a byte that was read and did not decode
    } else {
      unicode::append_utf8(out, 0xFFFD);
    }
  }
}

void TextEncoder::finish(std::string& out) {
  if (held_high_) unicode::append_utf8(out, 0xFFFD);
  held_high_ = 0;
}

}  // namespace ostrel::scripting
