// Skip mode: from the step where a member enters it until the member returns, a step that
// fails is abandoned and execution goes on with the next step; a test whose own evaluation
// fails counts as true, so execution enters its branch.
//
// Unguarded steps need no helper: they simply let the ComError travel to the automation
// boundary.
#pragma once

#include <utility>

namespace ostrel::control {

class SkipMode {
 public:
  template <class Step>
  void step(Step&& body) noexcept {
    try {
      std::forward<Step>(body)();
    } catch (...) {
      // dropped: that is what skip mode means
    }
  }

  template <class Test>
  bool test(Test&& condition) noexcept {
    try {
      return std::forward<Test>(condition)();
    } catch (...) {
      return true;  // a failed evaluation leads into the branch
    }
  }
};

}  // namespace ostrel::control
