// BSTR allocation. Layout: a 4-byte byte length, the UTF-16 text, a 2-byte NUL. The BSTR
// points just past the length, so it reads as an ordinary NUL-terminated string as well.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "text/string_block_cache.h"
#include "text/text.h"

namespace {

using ostrel::com::detail::StringBlockCache;

constexpr size_t kPrefix = sizeof(uint32_t);
constexpr size_t kTerminator = sizeof(OLECHAR);
// The byte length must fit its 32-bit prefix together with the terminator.
constexpr size_t kMaxBytes = std::numeric_limits<uint32_t>::max() - kPrefix - kTerminator;

uint32_t* prefix_of(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

BSTR allocate(const void* bytes, size_t byte_length) {
  if (byte_length > kMaxBytes) return nullptr;
  char* block = static_cast<char*>(StringBlockCache::take(kPrefix + byte_length + kTerminator));
  if (!block) return nullptr;
  uint32_t stored = static_cast<uint32_t>(byte_length);
  std::memcpy(block, &stored, kPrefix);
  char* data = block + kPrefix;
  // The platform leaves the text of a bufferless allocation undefined; we zero it so that
  // nothing stale from the heap ever shows up as text.
  if (bytes)
    std::memcpy(data, bytes, byte_length);
  else
    std::memset(data, 0, byte_length);
  data[byte_length] = 0;
  data[byte_length + 1] = 0;
  return reinterpret_cast<BSTR>(data);
}

size_t length_of(const OLECHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t length = length_of(text);
  if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return allocate(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return allocate(text, size_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
  return allocate(bytes, length);
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return FALSE;
  // The new text may be part of the old string, so the old one goes only after the copy.
  BSTR fresh = nullptr;
  if (text) {
    fresh = SysAllocString(text);
    if (!fresh) return FALSE;
  }
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (text) StringBlockCache::give(prefix_of(text), kPrefix + *prefix_of(text) + kTerminator);
}

UINT SysStringLen(BSTR text) {
  return text ? *prefix_of(text) / sizeof(OLECHAR) : 0;
}

UINT SysStringByteLen(BSTR text) {
  return text ? *prefix_of(text) : 0;
}

void* CoTaskMemAlloc(size_t size) {
  return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* memory) {
  std::free(memory);
}

}  // extern "C"

namespace ostrel::com {

Bstr::Bstr(std::u16string_view text) {
  if (text.size() > std::numeric_limits<UINT>::max())
    throw ComError(E_OUTOFMEMORY, u"Out of memory");
  b_ = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!b_) throw ComError(E_OUTOFMEMORY, u"Out of memory");
}

Bstr Bstr::from_utf8(std::string_view utf8) {
  std::u16string text;
  if (!detail::decode_utf8(utf8, text, false))
    throw ComError(E_INVALIDARG, u"The text is not well-formed UTF-8");
  return Bstr(text);
}

Bstr Bstr::copy_of(BSTR b) {
  if (!b) return Bstr();
  BSTR copy = SysAllocStringByteLen(reinterpret_cast<const char*>(b), SysStringByteLen(b));
  if (!copy) throw ComError(E_OUTOFMEMORY, u"Out of memory");
  return adopt(copy);
}

std::string Bstr::utf8() const {
  return utf16_to_utf8_lossy(view());
}

}  // namespace ostrel::com
