#include "steps/step.h"

#include <charconv>

#include "output/text.h"

namespace ostrel::hostkit {
namespace {

// A wait is at most a day: longer is surely a typing slip, and the count must fit the clock.
constexpr long long kLongestWait = 24LL * 60 * 60 * 1000;

}  // namespace

std::optional<Step> parse_step(std::string_view typed, std::string* reason) {
  Step step;
  step.typed = std::string(typed);
  const size_t equals = typed.find('=');
  if (equals == std::string_view::npos) {
    if (typed.empty()) {
      *reason = "empty step";
      return std::nullopt;
    }
    step.kind = Step::Kind::kCall;
    step.member = utf8_to_utf16_escaped(typed);
    return step;
  }
  const std::string_view name = typed.substr(0, equals);
  const std::string_view value = typed.substr(equals + 1);
  if (name.empty()) {
    *reason = "step '" + step.typed + "' names no property before '='";
    return std::nullopt;
  }
  if (name == "wait") {
    long long ms = -1;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || ms < 0 ||
        ms > kLongestWait) {
      *reason = "step '" + step.typed + "': wait takes a whole number of milliseconds (0 to " +
                std::to_string(kLongestWait) + ")";
      return std::nullopt;
    }
    step.kind = Step::Kind::kWait;
    step.wait = std::chrono::milliseconds(ms);
    return step;
  }
  step.kind = Step::Kind::kPut;
  step.member = utf8_to_utf16_escaped(name);
  step.value = utf8_to_utf16_escaped(value);
  return step;
}

}  // namespace ostrel::hostkit
