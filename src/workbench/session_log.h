// The workbench's log: every put, call, result, error, change notice and message box of every
// control on the form, and the workbench's own notes, with the time, in the shell host's text
// form for reading, and in its JSON form for saving. The steps of each control can be saved as
// a script that the shell host replays.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "steps/reporter.h"

namespace ostrel::workbench {

struct LogEntry {
  // What made the line: a put or call (its result or failure), a change notice, a message box,
  // or a note of the workbench's own (an insert, a move, a fired timer).
  enum class Kind { kStep, kChange, kMessage, kNote };
  Kind kind = Kind::kNote;
  QDateTime time;    // UTC
  QString control;   // the control's name on the form, empty for the workbench's own notes
  std::string text;  // the shell host's text line (UTF-8)
  std::string json;  // the shell host's --json object; for a note, the workbench's own
  std::optional<hostkit::Step> step;        // the put or call that made the entry
  std::optional<hostkit::Failure> failure;  // when the step failed
  std::optional<long long> ms;              // a step's duration, in milliseconds
  std::vector<std::u16string> arguments;    // a call's arguments, which no script line carries
};

const char* kind_name(LogEntry::Kind kind);

class SessionLog : public QObject {
  Q_OBJECT

 public:
  explicit SessionLog(QObject* parent = nullptr);
  ~SessionLog() override;

  // The reporter through which the control named `control` logs; it lives as long as the log.
  hostkit::Reporter& reporter_for(const QString& control);
  // The control's next step starts now: its outcome's line carries the time it took, and the
  // arguments it was called with.
  void step_started(const QString& control, std::vector<std::u16string> arguments = {});
  // A note of the workbench's own (an insert, a resize).
  void note(const QString& control, const std::string& text);

  const std::vector<LogEntry>& entries() const { return entries_; }
  void clear();

  // Each throws std::runtime_error with the reason; the file is then left as it was.
  // JSON lines: each the host's --json object with the added keys "control", "ms" and "time".
  void save_json_lines(const std::string& path) const;
  // The puts and calls made on `control`, one step per line, as `ostrel --script` reads them.
  // A value that a line cannot carry (a line break, text without a UTF-8 form) fails the save.
  void save_script(const QString& control, const std::string& path) const;

  // The JSON line of an entry as it is saved.
  static std::string json_line(const LogEntry& entry);
  // The step as a script line; nullopt when a line cannot carry it.
  static std::optional<std::string> script_line(const hostkit::Step& step);

 signals:
  void added(const ostrel::workbench::LogEntry& entry);
  void cleared();

 private:
  class ControlReporter;
  void add(LogEntry entry);

  std::vector<LogEntry> entries_;
  std::vector<std::unique_ptr<ControlReporter>> reporters_;
  QHash<QString, ControlReporter*> reporter_of_;  // by the control's name
};

}  // namespace ostrel::workbench
