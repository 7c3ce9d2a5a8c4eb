// A control for the benchmarks: the class Quorvane created in this process, its service the
// real file-system service registered for this process only (no registry of the user's is
// read or written: the ProgID's entry lives in a registry file in a temporary folder).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "control/quorvane.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"

namespace ostrel::bench {

class BenchControl final : public control::Quorvane {
 public:
  static com::ComPtr<BenchControl> create();

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  // The Interval of Timer1. The control sets 1000 ms; a benchmark that times the clear with
  // its tick shortens it, so that the run does not sit idle waiting for the tick.
  void set_timer_interval(std::chrono::milliseconds interval);
  bool timer_armed();

 protected:
  DISPID property_dispid(std::u16string_view) override { return DISPID_UNKNOWN; }

 private:
  BenchControl() = default;
  ~BenchControl() override = default;
  std::atomic<ULONG> refs_{1};
};

// Registers the real service for this process under its class identifier, and points
// OSTREL_REGISTRY at a registry file of its own that maps the ProgID to it. Revokes both and
// removes the file when it goes.
class InProcessService {
 public:
  InProcessService();
  ~InProcessService();
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

 private:
  std::string folder_;
  DWORD cookie_ = 0;
};

}  // namespace ostrel::bench
