// Bstr: the owner of one BSTR. A null BSTR is the empty text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel/com/api.h"

namespace ostrel::com {

class OSTREL_COM_API Bstr {
 public:
  Bstr() = default;
  Bstr(std::u16string_view text);  // throws ComError(E_OUTOFMEMORY)
  Bstr(const char16_t* text) : Bstr(std::u16string_view(text ? text : u"")) {}
  // UTF-8 in; ill-formed bytes are refused with E_INVALIDARG.
  static Bstr from_utf8(std::string_view utf8);
  // A copy of a BSTR, keeping embedded NULs; a null BSTR copies to null.
  static Bstr copy_of(BSTR b);
  // Takes ownership of a BSTR that the caller owns.
  static Bstr adopt(BSTR b) {
    Bstr r;
    r.b_ = b;
    return r;
  }

  Bstr(const Bstr& other) : Bstr(copy_of(other.b_)) {}
  Bstr(Bstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  Bstr& operator=(const Bstr& other) {
    Bstr(other).swap(*this);
    return *this;
  }
  Bstr& operator=(Bstr&& other) noexcept {
    Bstr(std::move(other)).swap(*this);
    return *this;
  }
  ~Bstr() { SysFreeString(b_); }

  BSTR get() const { return b_; }
  BSTR* put() {
    reset();
    return &b_;
  }
  BSTR detach() { return std::exchange(b_, nullptr); }
  void reset() { SysFreeString(std::exchange(b_, nullptr)); }
  void swap(Bstr& other) noexcept { std::swap(b_, other.b_); }

  size_t size() const { return SysStringLen(b_); }
  bool empty() const { return size() == 0; }
  std::u16string_view view() const { return {b_ ? b_ : u"", size()}; }
  std::u16string str() const { return std::u16string(view()); }
  // UTF-8 out; a lone surrogate becomes U+FFFD (for display only, never for paths).
  std::string utf8() const;

  friend bool operator==(const Bstr& a, const Bstr& b) { return a.view() == b.view(); }
  friend bool operator!=(const Bstr& a, const Bstr& b) { return a.view() != b.view(); }

 private:
  BSTR b_ = nullptr;
};

// Text conversions shared by every component.
OSTREL_COM_API std::string utf16_to_utf8_lossy(std::u16string_view text);
OSTREL_COM_API std::u16string utf8_to_utf16_lossy(std::string_view text);
// UTF-8 to UTF-16 for text that must be well formed (a bag file, a registry file); nullopt at
// the first overlong form, encoded surrogate, value beyond U+10FFFF or cut sequence.
OSTREL_COM_API std::optional<std::u16string> utf8_to_utf16_strict(std::string_view text);

// UTF-8 to UTF-16 without loss: a byte that is not part of a well-formed sequence becomes the
// lone surrogate U+DC80..U+DCFF. This is how the file-system service names files whose names
// are not UTF-8, so bytes from the disk or the shell reach the service and come back unchanged.
OSTREL_COM_API std::u16string utf8_to_utf16_escaped(std::string_view bytes);
// The way back: each U+DC80..U+DCFF becomes the byte it stands for, everything else UTF-8. A
// lone surrogate outside that range has no form: nullopt, or `replacement` in its place when
// one is given. Escapes that happen to spell UTF-8 (U+DCC3 U+DCA9 gives "\xC3\xA9", which reads
// back as U+00E9) are encoded as given; a caller that needs the text to come back the same
// compares utf8_to_utf16_escaped of the result with it.
OSTREL_COM_API std::optional<std::string> utf16_to_utf8_escaped(
    std::u16string_view text, std::optional<char32_t> replacement = std::nullopt);

}  // namespace ostrel::com
