// The readable format: `ShowSizeFile = "1,234" (String)`, `FName = Empty`,
// `DelFolder failed: 0x800A0046 Permission denied`.
#include <cstdio>

#include "ostrel/com/variant.h"
#include "output/automation_value.h"
#include "output/text.h"
#include "steps/reporter.h"

namespace ostrel::hostkit {
namespace {

// Each line is made in one buffer of the reporter's, reused from line to line: a run of steps
// writes a few lines per step. A String goes in double quotes, a quote inside doubled as the
// automation language writes it; characters that a terminal would act on rather than show are
// shown as <U+000A>.
class TextReporter final : public Reporter {
 public:
  TextReporter(FILE* out, LineFlush flush) : out_(out), flush_(flush) {}

  void called(const Step& step, const VARIANT* result) override {
    begin(step.member);
    if (result) {
      line_ += " = ";
      line_ += value_text(*result);
    } else {
      line_ += " done";
    }
    finish();
  }
  void put(const Step& step) override {
    begin(step.member);
    line_ += " set to ";
    append_quoted_text(line_, step.value);
    finish();
  }
  void waited(const Step& step) override {
    line_ = "waited " + std::to_string(step.wait.count()) + " ms";
    finish();
  }
  void failed(const Step& step, const Failure& failure) override {
    begin(step.member);
    line_ += " failed: ";
    line_ += shown_bytes(failure_text(failure));
    finish();
  }
  void message(std::u16string_view, std::u16string_view) override {}
  void changed(const std::optional<std::u16string>& property, DISPID id) override {
    line_.clear();
    if (property) {
      append_shown_text(line_, *property);
    } else {
      line_ += '?';
    }
    line_ += " changed (";
    line_ += hresult_text(id);
    line_ += ')';
    finish();
  }

 private:
  void begin(std::u16string_view member) {
    line_.clear();
    append_shown_text(line_, member);
  }
  // The line and its end in one write.
  void finish() {
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
    if (flush_ == LineFlush::kEachLine) std::fflush(out_);
  }

  FILE* out_;
  LineFlush flush_;
  std::string line_;
};

}  // namespace

void write_line(FILE* out, std::string_view line, LineFlush flush) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  if (flush == LineFlush::kEachLine) std::fflush(out);
}

std::unique_ptr<Reporter> make_text_reporter(FILE* out, LineFlush flush) {
  return std::make_unique<TextReporter>(out, flush);
}

}  // namespace ostrel::hostkit
