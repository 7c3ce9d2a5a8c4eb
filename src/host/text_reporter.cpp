// The readable format: `ShowSizeFile = "1,234" (String)`, `FName = Empty`,
// `DelFolder failed: 0x800A0046 Permission denied`.
#include <cstdio>

#include "automation_value.h"
#include "ostrel/com/variant.h"
#include "reporter.h"
#include "text.h"

namespace ostrel::host {
namespace {

// Characters a terminal acts on or that rearrange the line rather than show: the C0 and C1
// controls (U+009B alone starts a terminal command), the bidirectional marks, embeddings,
// overrides and isolates (a file name holding U+202E shows its end reversed), and the line and
// paragraph separators.
bool shown_as_code(char16_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x061C || unit == 0x200E ||
         unit == 0x200F || (unit >= 0x2028 && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

// A String in double quotes, a quote inside doubled as the automation language writes it;
// the characters above, invisible or worse otherwise, are shown as <U+000A>.
std::string quoted(std::u16string_view text) {
  std::u16string shown;
  for (char16_t unit : text) {
    if (unit == u'"') {
      shown += u"\"\"";
    } else if (shown_as_code(unit)) {
      char buffer[12];
      std::snprintf(buffer, sizeof buffer, "<U+%04X>", static_cast<unsigned>(unit));
      for (const char* p = buffer; *p; ++p) shown.push_back(static_cast<char16_t>(*p));
    } else {
      shown.push_back(unit);
    }
  }
  return "\"" + utf16_to_utf8_display(shown) + "\"";
}

std::string value_text(const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY:
      return "Empty";
    case VT_NULL:
      return "Null";
    case VT_BOOL:
      return value.boolVal ? "True (Boolean)" : "False (Boolean)";
    case VT_I4:
      return std::to_string(value.lVal) + " (Long)";
    case VT_I2:
      return std::to_string(value.iVal) + " (Integer)";
    case VT_UI1:
      return std::to_string(value.bVal) + " (Byte)";
    case VT_R8:
      return number_text(value.dblVal) + " (Double)";
    case VT_R4:
      return number_text(value.fltVal) + " (Single)";
    case VT_CY:
      return number_text(static_cast<double>(value.cyVal.int64) / 10000.0) + " (Currency)";
    case VT_BSTR:
      return quoted(com::Bstr::copy_of(value.bstrVal).view()) + " (String)";
    case VT_DATE: {
      auto text = date_text(value.date);
      return (text ? *text : number_text(value.date)) + " (Date)";
    }
    default: {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "(variant type 0x%04X)", value.vt);
      return buffer;
    }
  }
}

class TextReporter final : public Reporter {
 public:
  explicit TextReporter(FILE* out) : out_(out) {}

  void called(const Step& step, const VARIANT* result) override {
    write_line(out_, name(step) + (result ? " = " + value_text(*result) : " done"));
  }
  void put(const Step& step) override {
    write_line(out_, name(step) + " set to " + quoted(step.value));
  }
  void waited(const Step& step) override {
    write_line(out_, "waited " + std::to_string(step.wait.count()) + " ms");
  }
  void failed(const Step& step, const Failure& failure) override {
    write_line(out_, name(step) + " failed: " + failure_text(failure));
  }
  void message(std::u16string_view, std::u16string_view) override {}
  void changed(const std::optional<std::u16string>& property, DISPID id) override {
    write_line(out_, (property ? utf16_to_utf8_display(*property) : std::string("?")) +
                         " changed (" + hresult_text(id) + ")");
  }

 private:
  static std::string name(const Step& step) { return utf16_to_utf8_display(step.member); }
  FILE* out_;
};

}  // namespace

void write_line(FILE* out, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

std::unique_ptr<Reporter> make_text_reporter(FILE* out) {
  return std::make_unique<TextReporter>(out);
}

}  // namespace ostrel::host
