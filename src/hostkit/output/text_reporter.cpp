// The readable format: `ShowSizeFile = "1,234" (String)`, `FName = Empty`,
// `DelFolder failed: 0x800A0046 Permission denied`.
#include <cstdio>

#include "ostrel/com/variant.h"
#include "output/automation_value.h"
#include "output/reporter.h"
#include "output/text.h"

namespace ostrel::hostkit {
namespace {

// A String in double quotes, a quote inside doubled as the automation language writes it;
// characters that a terminal would act on rather than show are shown as <U+000A>.
using com::quoted_text;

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
    write_line(out_, name(step) + " failed: " + shown_bytes(failure_text(failure)));
  }
  void message(std::u16string_view, std::u16string_view) override {}
  void changed(const std::optional<std::u16string>& property, DISPID id) override {
    write_line(out_, (property ? shown_text(*property) : std::string("?")) + " changed (" +
                         hresult_text(id) + ")");
  }

 private:
  static std::string name(const Step& step) { return shown_text(step.member); }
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

}  // namespace ostrel::hostkit
