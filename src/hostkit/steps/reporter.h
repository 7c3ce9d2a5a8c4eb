// What a run tells its user, one line per event, in the text or the JSON format.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/com/types.h"
#include "steps/failure.h"
#include "steps/step.h"

namespace ostrel::hostkit {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // A call or get that succeeded; `result` is nullptr for a member that has no result.
  virtual void called(const Step& step, const VARIANT* result) = 0;
  virtual void put(const Step& step) = 0;
  virtual void waited(const Step& step) = 0;
  virtual void failed(const Step& step, const Failure& failure) = 0;
  // A message box as it is shown (the box itself is the presenter's business).
  virtual void message(std::u16string_view caption, std::u16string_view prompt) = 0;
  // A change notice; `name` is empty when the dispatch identifier maps to no property.
  virtual void changed(const std::optional<std::u16string>& name, DISPID id) = 0;
};

// How a reporter's lines leave the stream. Flushed one by one, they interleave with standard
// error in the order things happened and a reader of a terminal or a log sees each at once.
// Left to the stream's buffer, they cost one write per buffer rather than one per line; the
// host then flushes the stream itself before anything that writes standard error, waits or
// reads input, and at exit, so that the order stays the same.
enum class LineFlush { kEachLine, kByHost };

std::unique_ptr<Reporter> make_text_reporter(FILE* out, LineFlush flush = LineFlush::kEachLine);
std::unique_ptr<Reporter> make_json_reporter(FILE* out, LineFlush flush = LineFlush::kEachLine);

// A line to `out`, flushed unless the host flushes it.
void write_line(FILE* out, std::string_view line, LineFlush flush = LineFlush::kEachLine);

}  // namespace ostrel::hostkit
