// The JSON format: one object per line, keys in a fixed order.
#include <cstdio>

#include "ostrel/com/variant.h"
#include "output/automation_value.h"
#include "output/json.h"
#include "steps/reporter.h"

namespace ostrel::hostkit {
namespace {

JsonObject result_object(const VARIANT& value) {
  JsonObject result;
  const auto type = type_name(value.vt);
  if (!type) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "variant type 0x%04X", value.vt);
    return result.text("type", std::string_view(buffer));
  }
  result.text("type", std::string_view(*type));
  switch (value.vt) {
    case VT_BOOL:
      return result.value("value", value.boolVal ? "true" : "false");
    case VT_I4:
      return result.value("value", std::to_string(value.lVal));
    case VT_I2:
      return result.value("value", std::to_string(value.iVal));
    case VT_UI1:
      return result.value("value", std::to_string(value.bVal));
    case VT_R8:
      return result.value("value", number_text(value.dblVal));
    case VT_R4:
      return result.value("value", number_text(value.fltVal));
    case VT_CY:
      return result.value("value", number_text(static_cast<double>(value.cyVal.int64) / 10000.0));
    case VT_BSTR:
      return result.text("value", com::Bstr::copy_of(value.bstrVal).view());
    case VT_DATE: {
      const auto text = date_text(value.date);
      if (text) {
        result.text("value", std::string_view(*text));
      } else {
        result.value("value", "null");
      }
      return result.value("raw", number_text(value.date));
    }
    default:
      return result;  // Empty and Null carry no value
  }
}

JsonObject error_object(const Failure& failure) {
  JsonObject error;
  error.text("hresult", std::string_view(hresult_text(failure.hresult)));
  if (HRESULT_FACILITY(failure.hresult) == FACILITY_CONTROL)
    error.value("code", std::to_string(HRESULT_CODE(failure.hresult)));
  error.text("description", failure.description);
  error.text("source", failure.source);
  if (!failure.hint.empty()) error.text("hint", std::string_view(failure.hint));
  return error;
}

class JsonReporter final : public Reporter {
 public:
  JsonReporter(FILE* out, LineFlush flush) : out_(out), flush_(flush) {}

  void called(const Step& step, const VARIANT* result) override {
    JsonObject line;
    line.text("call", step.member);
    if (result) line.object("result", result_object(*result));
    write(line.str());
  }
  void put(const Step& step) override {
    write(JsonObject().text("put", step.member).text("value", step.value).str());
  }
  void waited(const Step&) override {}
  void failed(const Step& step, const Failure& failure) override {
    JsonObject line;
    if (step.kind == Step::Kind::kPut) {
      line.text("put", step.member).text("value", step.value);
    } else {
      line.text("call", step.member);
    }
    write(line.object("error", error_object(failure)).str());
  }
  void message(std::u16string_view caption, std::u16string_view prompt) override {
    JsonObject box;
    box.text("caption", caption).text("prompt", prompt);
    write(JsonObject().object("message", box).str());
  }
  void changed(const std::optional<std::u16string>& property, DISPID id) override {
    JsonObject line;
    if (property) {
      line.text("changed", *property);
    } else {
      line.value("changed", "null");
    }
    write(line.text("dispid", std::string_view(hresult_text(id))).str());
  }

 private:
  void write(std::string_view text) { write_line(out_, text, flush_); }
  FILE* out_;
  LineFlush flush_;
};

}  // namespace

std::unique_ptr<Reporter> make_json_reporter(FILE* out, LineFlush flush) {
  return std::make_unique<JsonReporter>(out, flush);
}

}  // namespace ostrel::hostkit
