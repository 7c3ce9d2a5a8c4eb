#include "steps/step.h"

#include <charconv>

#include "output/text.h"

namespace ostrel::hostkit {
namespace {

// A wait is at most a day: longer is surely a typing slip, and the count must fit the clock.
constexpr long long kLongestWait = 24LL * 60 * 60 * 1000;

// `bytes` as a UTF-16 text into `out`, whose storage is reused: plain ASCII unit for unit,
// anything else as utf8_to_utf16_escaped() reads it.
void widen_into(std::string_view bytes, std::u16string& out) {
  out.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x80) {
      out = utf8_to_utf16_escaped(bytes);
      return;
    }
    out[i] = byte;
  }
}

// What a step's text says, as views of it: its kind, the member's name and the put's value, or
// the wait. False, with `reason` set, for a malformed step.
struct StepText {
  Step::Kind kind = Step::Kind::kCall;
  std::string_view member;
  std::string_view value;
  std::chrono::milliseconds wait{0};
};

bool read_step_text(std::string_view typed, StepText& text, std::string* reason) {
  const size_t equals = typed.find('=');
  if (equals == std::string_view::npos) {
    if (typed.empty()) {
      *reason = "empty step";
      return false;
    }
    text = {Step::Kind::kCall, typed, {}, {}};
    return true;
  }
  const std::string_view name = typed.substr(0, equals);
  const std::string_view value = typed.substr(equals + 1);
  if (name.empty()) {
    *reason = "step '" + std::string(typed) + "' names no property before '='";
    return false;
  }
  if (name == "wait") {
    long long ms = -1;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || ms < 0 ||
        ms > kLongestWait) {
      *reason = "step '" + std::string(typed) +
                "': wait takes a whole number of milliseconds (0 to " +
                std::to_string(kLongestWait) + ")";
      return false;
    }
    text = {Step::Kind::kWait, {}, {}, std::chrono::milliseconds(ms)};
    return true;
  }
  text = {Step::Kind::kPut, name, value, {}};
  return true;
}

}  // namespace

std::optional<Step> parse_step(std::string_view typed, std::string* reason) {
  Step step;
  if (!parse_step_into(typed, step, reason)) return std::nullopt;
  return step;
}

bool parse_step_into(std::string_view typed, Step& step, std::string* reason) {
  StepText text;
  if (!read_step_text(typed, text, reason)) return false;
  step.kind = text.kind;
  step.typed.assign(typed);
  widen_into(text.member, step.member);
  widen_into(text.value, step.value);
  step.wait = text.wait;
  return true;
}

bool check_step(std::string_view typed, std::string* reason) {
  StepText text;
  return read_step_text(typed, text, reason);
}

}  // namespace ostrel::hostkit
