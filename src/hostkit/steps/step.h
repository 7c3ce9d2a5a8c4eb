// One step of a run, as the user writes it: "Name=Value", "Name" or "wait=MS".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::hostkit {

struct Step {
  enum class Kind { kPut, kCall, kWait };
  Kind kind = Kind::kCall;
  std::u16string member;  // kPut, kCall
  std::u16string value;   // kPut: the text after the first "=", exactly as typed
  std::chrono::milliseconds wait{0};
  std::string typed;  // the step as written, for messages
};

// Parses one step; on a malformed step returns nullopt and sets `reason`.
std::optional<Step> parse_step(std::string_view typed, std::string* reason);
// The same into `step`, whose storage is reused from step to step; false on a malformed step,
// with `reason` set and `step` unspecified.
bool parse_step_into(std::string_view typed, Step& step, std::string* reason);
// Whether parse_step_into() would read `typed` as a step, without making one; `reason` as it
// would set it.
bool check_step(std::string_view typed, std::string* reason);

}  // namespace ostrel::hostkit
