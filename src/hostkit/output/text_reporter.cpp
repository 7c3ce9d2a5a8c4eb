// The readable format: `ShowSizeFile = "1,234" (String)`, `FName = Empty`,
// `DelFolder failed: 0x800A0046 Permission denied`.
#include <cstdio>

#include "ostrel/com/variant.h"
#include "output/automation_value.h"
#include "output/reporter.h"
#include "output/text.h"

namespace ostrel::host {
namespace {

// A String in double quotes, a quote inside doubled as the automation language writes it;
// characters that a terminal would act on rather than show are shown as <U+000A>.
using com::quoted_text;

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
      return quoted_text(com::Bstr::copy_of(value.bstrVal).view()) + " (String)";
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
    write_line(out_, name(step) + " set to " + quoted_text(step.value));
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
