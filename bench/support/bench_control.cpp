/*
 * Creates the control on the heap behind a counted pointer, and turns plain UTF-8 strings and a
 * millisecond count into the values its property setters and inner timer take.
 */
#include "support/bench_control.h"

#include "control_inspect.h"
#include "ostrel/com/bstr.h"

namespace ostrel::bench {

using Inspect = control::Quorvane::Inspect;

com::ComPtr<BenchControl> BenchControl::create() {
  return com::ComPtr<BenchControl>::adopt(new BenchControl());
}

void BenchControl::set_file(const std::string& path) {
  // The temporary string lives only until the setter returns.
  put_FileName(com::Bstr::from_utf8(path).get());
}

void BenchControl::set_folder(const std::string& path) {
  put_FolderName(com::Bstr::from_utf8(path).get());
}

void BenchControl::set_timer_interval(std::chrono::milliseconds interval) {
  Inspect::Timer1(*this).set_Interval(static_cast<uint32_t>(interval.count()));
}

bool BenchControl::timer_armed() {
  return Inspect::Timer1(*this).Enabled();
}

}  // namespace ostrel::bench
