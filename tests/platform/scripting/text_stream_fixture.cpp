/*
 * Opens streams inside the test folder and turns what happens into values a test can compare. A
 * lambda around each opening call lets `opening` catch a ComError as a status, so refusals need no
 * try block in a test. On top of that, a stream is opened, used once and closed or released.
 */
#include "text_stream_fixture.h"

namespace ostrel::scripting::testing {

std::u16string taken(HRESULT hr, BSTR text, HRESULT* status) {
  if (status) *status = hr;
  com::Bstr owned = com::Bstr::adopt(text);
  return owned.str();
}

Opened TextStreamTest::open(const std::string& relative, LONG iomode, bool create,
                            LONG format) const {
  const std::u16string text = path(relative);
  return opening([&] { return open_text_file(text, iomode, create, format); });
}

Opened TextStreamTest::create(const std::string& relative, bool overwrite, bool unicode) const {
  const std::u16string text = path(relative);
  return opening([&] { return create_text_file(text, overwrite, unicode); });
}

com::ComPtr<ITextStream> TextStreamTest::reading(const std::string& relative, LONG format) const {
  Opened opened = open(relative, text::kForReading, false, format);
  EXPECT_EQ(opened.status, S_OK) << relative;
  return opened.stream;
}

void TextStreamTest::write_with(const std::string& relative, LONG iomode, LONG format,
                                std::u16string_view text) const {
  Opened opened = open(relative, iomode, true, format);
  ASSERT_EQ(opened.status, S_OK) << relative;
  com::Bstr value(text);
  EXPECT_EQ(opened.stream->Write(value.get()), S_OK);
  EXPECT_EQ(opened.stream->Close(), S_OK);
}

std::u16string TextStreamTest::read_all(const std::string& relative, LONG format) const {
  auto stream = reading(relative, format);
  // `reading` only notes a failed opening and goes on, so the null stream has to be caught here.
  if (!stream) return {};
  BSTR text = nullptr;
  HRESULT status;
  const HRESULT hr = stream->ReadAll(&text);
  std::u16string result = taken(hr, text, &status);
  // An empty file gives "<failed>" as well, because ReadAll on it is a read past the end.
  return status == S_OK ? result : u"<" + std::u16string(u"failed") + u">";
}

}  // namespace ostrel::scripting::testing
