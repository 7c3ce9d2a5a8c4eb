// The text streams' decoder. For UTF-8, bytes -> text -> bytes is the identity; for both
// encodings, bytes decoded in pieces give the text decoded whole, within the announced bounds;
// and a stream reading the bytes from a file gives the same text through ReadAll.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/unique_fd.h"
#include "text/text_codec.h"
#include "text/text_input.h"

using namespace ostrel;
using scripting::TextDecoder;
using scripting::TextEncoding;

namespace {

// Decodes the same bytes whole, in pieces and through a stream over a memory file, and requires
// one text from these paths; the text is then encoded and compared with the bytes. decode_whole
// gives the reference text for the other two. Both encodings go through the pieces and the
// encoder, while the stream is compared with the UTF-8 text alone.
std::u16string decode_whole(TextEncoding encoding, std::string_view bytes) {
  TextDecoder decoder(encoding);
  // decode writes through a bare pointer, so the text needs its upper bound of units beforehand;
  // the resize to n cuts off what was not used.
  std::u16string text(decoder.max_units(bytes.size()), u'\0');
  const size_t n = decoder.decode(bytes, true, text.data());
  fuzz::require(n >= decoder.min_units(bytes.size()), "no fewer units than the lower bound");
  // The count runs on a new decoder so that it starts from the same state as the decode above did.
  fuzz::require(n == TextDecoder(encoding).count(bytes, true), "count agrees with decode");
  text.resize(n);
  return text;
}

// Pieces whose lengths come from the input itself, so every cut gets tried.
std::u16string decode_in_pieces(TextEncoding encoding, std::string_view bytes) {
  TextDecoder decoder(encoding);
  std::u16string text;
  size_t at = 0;
  // A first byte of 65 gives 65 % 7 + 1 = 3, and the later steps run 4, 5, 1, 2, 3. A step is at
  // least 1, so the loop always advances.
  size_t step = bytes.empty() ? 1 : static_cast<unsigned char>(bytes[0]) % 7 + 1;
  while (at < bytes.size()) {
    const std::string_view piece = bytes.substr(at, step);
    const size_t before = text.size();
    text.resize(before + decoder.max_units(piece.size()));
    text.resize(before + decoder.decode(piece, false, text.data() + before));
    fuzz::require(decoder.held() < 4, "at most three bytes are held back");
    at += piece.size();
    step = step % 5 + 1;
  }
  const size_t before = text.size();
  text.resize(before + decoder.max_units(0));
  // The empty last piece flushes what the decoder still holds when the input ends inside a
  // character.
  text.resize(before + decoder.decode({}, true, text.data() + before));
  return text;
}

std::u16string read_through_stream(std::string_view bytes) {
  com::UniqueFd fd(memfd_create("text", MFD_CLOEXEC));
  if (!fd) return {};
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  // The writes left the offset at the end, and the reader shares it.
  lseek(fd.get(), 0, SEEK_SET);
  scripting::TextInput input(fd.get(), scripting::TextFormat::kAscii);
  if (input.at_end()) return {};
  return com::Bstr::adopt(input.read_all()).str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::u16string text = decode_whole(TextEncoding::kUtf8, bytes);
  fuzz::require(decode_in_pieces(TextEncoding::kUtf8, bytes) == text,
                "UTF-8 decoded in pieces is the text decoded whole");
  scripting::TextEncoder encoder(TextEncoding::kUtf8);
  std::string back;
  encoder.encode(text, back);
  encoder.finish(back);
  fuzz::require(back == bytes, "UTF-8 bytes -> text -> bytes is the identity");
  fuzz::require(read_through_stream(bytes) == text, "ReadAll gives the text decoded whole");

  const std::u16string units = decode_whole(TextEncoding::kUtf16Le, bytes);
  fuzz::require(units.size() == size / 2, "UTF-16 gives one unit per two bytes");
  fuzz::require(decode_in_pieces(TextEncoding::kUtf16Le, bytes) == units,
                "UTF-16 decoded in pieces is the text decoded whole");
  scripting::TextEncoder wide(TextEncoding::kUtf16Le);
  std::string wide_back;
  wide.encode(units, wide_back);
  // Five bytes give two units, and 5 & ~1 = 4 bytes must come back.
  fuzz::require(wide_back == bytes.substr(0, size & ~size_t{1}),
                "UTF-16 bytes -> text -> bytes is the identity, an odd last byte aside");
  return 0;
}
