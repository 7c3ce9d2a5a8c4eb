// Fixtures for text streams: opening one as the service's members do, and reading results.
#pragma once

#include <string>
#include <string_view>

#include "ostrel/com/error.h"
#include "ostrel/scripting/text_stream.h"
#include "service_fixture.h"

namespace ostrel::scripting::testing {

// The status of opening a stream, and the stream when it opened.
struct Opened {
  HRESULT status;
  com::ComPtr<ITextStream> stream;
};

template <class Open>
Opened opening(Open&& open) {
  try {
    return {S_OK, open()};
  } catch (const com::ComError& e) {
    return {e.code(), nullptr};
  }
}

// The text of a result, freed; the status goes to `status` when given. Make the call first:
// the order in which arguments are evaluated is not fixed.
std::u16string taken(HRESULT hr, BSTR text, HRESULT* status = nullptr);

class TextStreamTest : public ServiceTest {
 protected:
  std::u16string path(const std::string& relative) const { return path_text(at(relative)).str(); }
  Opened open(const std::string& relative, LONG iomode, bool create = false,
              LONG format = text::kTristateFalse) const;
  Opened create(const std::string& relative, bool overwrite = true, bool unicode = false) const;
  // Opens for reading with `format`, or fails the test.
  com::ComPtr<ITextStream> reading(const std::string& relative,
                                   LONG format = text::kTristateFalse) const;
  // Writes `text` with a new stream of `format` in `iomode` and closes it.
  void write_with(const std::string& relative, LONG iomode, LONG format,
                  std::u16string_view text) const;
  std::u16string read_all(const std::string& relative, LONG format = text::kTristateFalse) const;
};

}  // namespace ostrel::scripting::testing
