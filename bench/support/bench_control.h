// The class Quorvane created in this process, the way the benchmarks hold it. Where its
// service comes from is the benchmark's choice: see registered_service.h and
// in_process_service.h.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "control/core/quorvane.h"
#include "counted_control.h"
#include "ostrel/com/ptr.h"

namespace ostrel::bench {

class BenchControl final : public testing::CountedControl<control::Quorvane> {
 public:
  static com::ComPtr<BenchControl> create();

  void set_file(const std::string& path);
  void set_folder(const std::string& path);

  // The Interval of Timer1. The control sets 1000 ms; a benchmark that times the clear with
  // its tick shortens it, so that the run does not sit idle waiting for the tick.
  void set_timer_interval(std::chrono::milliseconds interval);
  bool timer_armed();

 protected:
  DISPID property_dispid(std::u16string_view) override { return DISPID_UNKNOWN; }

 private:
  BenchControl() = default;
  ~BenchControl() override = default;
};

}  // namespace ostrel::bench
