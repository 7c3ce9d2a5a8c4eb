#include "output/json.h"

#include <cstdio>

#include "ostrel/com/unicode.h"

namespace ostrel::hostkit {
namespace {

using namespace com::unicode;

void append_escape(std::string& out, unsigned unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
  out += buffer;
}

}  // namespace

std::string json_quote(std::u16string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == u'"') {
      out += "\\\"";
    } else if (unit == u'\\') {
      out += "\\\\";
    } else if (unit < 0x20) {
      append_escape(out, unit);
    } else if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      // A pair becomes one code point: D83D DE00 gives U+1F600. The extra step skips the low half,
      // which would otherwise be escaped as lone.
      append_utf8(out, combine_surrogates(unit, text[i + 1]));
      ++i;
    } else if (is_surrogate(unit)) {
      append_escape(out, unit);
    } else {
      append_utf8(out, unit);
    }
  }
  out += '"';
  return out;
}

std::string json_quote(std::string_view ascii) {
  return json_quote(std::u16string(ascii.begin(), ascii.end()));
}

void JsonObject::key(std::string_view name) {
  // The body starts as a lone brace, so a size above 1 means a member precedes this one.
  if (body_.size() > 1) body_ += ',';
  body_ += json_quote(name);
  body_ += ':';
}

JsonObject& JsonObject::text(std::string_view key_name, std::u16string_view value_text) {
  key(key_name);
  body_ += json_quote(value_text);
  return *this;
}

JsonObject& JsonObject::text(std::string_view key_name, std::string_view ascii_value) {
  key(key_name);
  body_ += json_quote(ascii_value);
  return *this;
}

JsonObject& JsonObject::value(std::string_view key_name, std::string_view json) {
  key(key_name);
  body_ += json;
  return *this;
}

JsonObject& JsonObject::object(std::string_view key_name, const JsonObject& nested) {
  return value(key_name, nested.str());
}

}  // namespace ostrel::hostkit
