#include "session_log.h"

#include "captured_lines.h"

#include <utility>

#include "files/file_io.h"
#include "ostrel/com/unicode.h"
#include "output/json.h"
#include "output/text.h"

namespace ostrel::workbench {

const char* kind_name(LogEntry::Kind kind) {
  switch (kind) {
    case LogEntry::Kind::kStep:
      return "step";
    case LogEntry::Kind::kChange:
      return "notice";
    case LogEntry::Kind::kMessage:
      return "message";
    case LogEntry::Kind::kNote:
      return "note";
  }
  return "note";
}

// Hands each event to the host's text and JSON reporters and logs the lines they write.
class SessionLog::ControlReporter final : public hostkit::Reporter {
 public:
  ControlReporter(SessionLog& log, QString control)
      : log_(log),
        control_(std::move(control)),
        text_(hostkit::make_text_reporter(text_lines_.file())),
        json_(hostkit::make_json_reporter(json_lines_.file())) {}

  const QString& control() const { return control_; }
  void step_started(std::vector<std::u16string> arguments) {
    since_step_.start();
    arguments_ = std::move(arguments);
  }

  void called(const hostkit::Step& step, const VARIANT* result) override {
    text_->called(step, result);
    json_->called(step, result);
    flush(step);
  }
  void put(const hostkit::Step& step) override {
    text_->put(step);
    json_->put(step);
    flush(step);
  }
  void waited(const hostkit::Step&) override {}
  void failed(const hostkit::Step& step, const hostkit::Failure& failure) override {
    text_->failed(step, failure);
    json_->failed(step, failure);
    flush(step, failure);
  }
  void message(std::u16string_view caption, std::u16string_view prompt) override {
    json_->message(caption, prompt);
    // The text format shows a box only on the terminal; the log shows it as the host does
    // without one.
    text_lines_.take();
    LogEntry entry;
    entry.kind = LogEntry::Kind::kMessage;
    entry.text = "[" + hostkit::utf16_to_utf8_display(caption) + "] " +
                 hostkit::utf16_to_utf8_display(prompt);
    entry.json = json_lines_.take();
    log(std::move(entry));
  }
  void changed(const std::optional<std::u16string>& name, DISPID id) override {
    text_->changed(name, id);
    json_->changed(name, id);
    flush(std::nullopt, std::nullopt, LogEntry::Kind::kChange);
  }

 private:
  void flush(std::optional<hostkit::Step> step, std::optional<hostkit::Failure> failure = {},
             LogEntry::Kind kind = LogEntry::Kind::kStep) {
    LogEntry entry;
    entry.kind = kind;
    entry.text = text_lines_.take();
    entry.json = json_lines_.take();
    if (step) {
      if (since_step_.isValid()) entry.ms = since_step_.elapsed();
      since_step_.invalidate();
      entry.arguments = std::exchange(arguments_, {});
    }
    entry.step = std::move(step);
    entry.failure = std::move(failure);
    log(std::move(entry));
  }
  void log(LogEntry entry) {
    entry.control = control_;
    log_.add(std::move(entry));
  }

  SessionLog& log_;
  QString control_;
  CapturedLines text_lines_;
  CapturedLines json_lines_;
  std::unique_ptr<hostkit::Reporter> text_;
  std::unique_ptr<hostkit::Reporter> json_;
  QElapsedTimer since_step_;
  std::vector<std::u16string> arguments_;
};

SessionLog::SessionLog(QObject* parent) : QObject(parent) {}
SessionLog::~SessionLog() = default;

hostkit::Reporter& SessionLog::reporter_for(const QString& control) {
  if (ControlReporter* known = reporter_of_.value(control)) return *known;
  reporters_.push_back(std::make_unique<ControlReporter>(*this, control));
  reporter_of_.insert(control, reporters_.back().get());
  return *reporters_.back();
}

void SessionLog::step_started(const QString& control, std::vector<std::u16string> arguments) {
  static_cast<ControlReporter&>(reporter_for(control)).step_started(std::move(arguments));
}

void SessionLog::note(const QString& control, const std::string& text) {
  LogEntry entry;
  entry.kind = LogEntry::Kind::kNote;
  entry.control = control;
  entry.text = text;
  entry.json = hostkit::JsonObject().text("note", com::utf8_to_utf16_escaped(text)).str();
  add(std::move(entry));
}

void SessionLog::clear() {
  entries_.clear();
  emit cleared();
}

void SessionLog::add(LogEntry entry) {
  entry.time = QDateTime::currentDateTimeUtc();
  entries_.push_back(std::move(entry));
  // Receivers get a reference into entries_, which a later add() may move; one that needs the
  // entry for longer must copy it.
  emit added(entries_.back());
}

std::string SessionLog::json_line(const LogEntry& entry) {
  // The host's keys come first and unchanged, so dropping the added ones gives its line.
  std::string line = entry.json;
  line.pop_back();  // the object's closing brace
  if (!entry.control.isEmpty())
    line += ",\"control\":" + hostkit::json_quote(entry.control.toStdU16String());
  if (entry.ms) line += ",\"ms\":" + std::to_string(*entry.ms);
  const std::string time = entry.time.toString(Qt::ISODateWithMs).toStdString();
  return line + ",\"time\":\"" + time + "\"}";
}

std::optional<std::string> SessionLog::script_line(const hostkit::Step& step) {
  using namespace com::unicode;
  auto fits = [](std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t unit = text[i];
      if (unit == u'\n' || unit == u'\r') return false;
      if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
        ++i;
      } else if (is_surrogate(unit) && (unit < 0xDC80 || unit > 0xDCFF)) {
        return false;  // only the stand-ins for stray bytes have a form in a line of bytes
      }
    }
    return true;
  };
  if (!fits(step.member) || !fits(step.value)) return std::nullopt;
  switch (step.kind) {
    case hostkit::Step::Kind::kPut:
      if (step.member.find(u'=') != std::u16string::npos) return std::nullopt;
      return hostkit::utf16_to_utf8_display(step.member) + "=" +
             hostkit::utf16_to_utf8_display(step.value);
    case hostkit::Step::Kind::kCall:
      if (step.member.empty() || step.member.find(u'=') != std::u16string::npos)
        return std::nullopt;
      return hostkit::utf16_to_utf8_display(step.member);
    case hostkit::Step::Kind::kWait:
      return "wait=" + std::to_string(step.wait.count());
  }
  return std::nullopt;
}

void SessionLog::save_json_lines(const std::string& path) const {
  const auto target = hostkit::FileToReplace::check(path);
  std::string out;
  for (const LogEntry& entry : entries_)
    if (!entry.json.empty()) out += json_line(entry) + "\n";
  target.replace(out);
}

void SessionLog::save_script(const QString& control, const std::string& path) const {
  const auto target = hostkit::FileToReplace::check(path);
  std::string out;
  for (const LogEntry& entry : entries_) {
    if (entry.control != control || !entry.step) continue;
    if (!entry.arguments.empty()) {
      std::string call = hostkit::utf16_to_utf8_display(entry.step->member) + "(";
      for (size_t i = 0; i < entry.arguments.size(); ++i)
        call += (i ? ", " : "") + hostkit::utf16_to_utf8_display(entry.arguments[i]);
      throw std::runtime_error("the call " + call +
                               ") takes arguments, which a script line cannot carry");
    }
    const auto line = script_line(*entry.step);
    if (!line)
      throw std::runtime_error("the step " + entry.text +
                               " holds a line break or text without a UTF-8 form, which a "
                               "script line cannot carry");
    out += *line + "\n";
  }
  target.replace(out);
}

}  // namespace ostrel::workbench
