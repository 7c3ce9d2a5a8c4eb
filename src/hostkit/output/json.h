// The few pieces of JSON the host writes: objects whose keys keep the order they were added in.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::hostkit {

// A JSON string literal. Quotes, backslashes and control characters are escaped (control
// characters as \u00XX); other text is written as raw UTF-8, except lone surrogates, which have
// no UTF-8 form and are written as \uDCXX so that nothing of the text is lost.
std::string json_quote(std::u16string_view text);
std::string json_quote(std::string_view ascii);

class JsonObject {
 public:
  JsonObject& text(std::string_view key, std::u16string_view value);
  JsonObject& text(std::string_view key, std::string_view ascii_value);
  // `json` is already a JSON value: a number, true/false, null or an object.
  JsonObject& value(std::string_view key, std::string_view json);
  JsonObject& object(std::string_view key, const JsonObject& nested);
  std::string str() const { return body_ + "}"; }

 private:
  void key(std::string_view name);
  std::string body_ = "{";
};

}  // namespace ostrel::hostkit
