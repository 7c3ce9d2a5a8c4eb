#include "loop_bridge.h"

#include <QCoreApplication>
#include <exception>

#include "ostrel/forms/loop.h"

namespace ostrel::workbench {

LoopBridge::LoopBridge(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &LoopBridge::run_due);
  OstrelLoopSetPumpHook(&LoopBridge::pump_hook, this);
  OstrelLoopSetTimerHook(&LoopBridge::timer_hook, this);
}

LoopBridge::~LoopBridge() {
  OstrelLoopSetPumpHook(nullptr, nullptr);
  OstrelLoopSetTimerHook(nullptr, nullptr);
}

void LoopBridge::timer_hook(void* context, uint64_t timer) {
  try {
    emit static_cast<LoopBridge*>(context)->timer_fired(timer);
  } catch (const std::exception&) {
    // As in the pump hook: nothing crosses the C boundary.
  }
}

void LoopBridge::rearm() {
  if (held_ > 0 || in_pump_) return;  // re-armed when the hold or the pump ends
  const int64_t deadline = OstrelLoopNextDeadline();
  if (deadline < 0) {
    timer_.stop();
    return;
  }
  timer_.start(static_cast<int>(std::min<int64_t>(deadline, 24 * 60 * 60 * 1000)));
}

void LoopBridge::hold() {
  ++held_;
  timer_.stop();
}

void LoopBridge::release() {
  if (held_ > 0) --held_;
  rearm();
}

void LoopBridge::run_due() {
  if (held_ > 0 || in_pump_) return;
  OstrelLoopRunDue();
  emit ran();
  rearm();
}

// Inside a member: the pump runs what is due itself right after this hook, so the bridge's
// timer stays quiet meanwhile and Qt's own events are processed here.
void LoopBridge::pump_hook(void* context) {
  auto* self = static_cast<LoopBridge*>(context);
  if (self->in_pump_) return;  // a pump nested in Qt's events nests no further
  self->in_pump_ = true;
  ++self->pumps_;
  try {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    emit self->pumped();
  } catch (const std::exception&) {
    // Nothing may cross the C boundary; a slot that throws has no one to tell here.
  }
  self->in_pump_ = false;
}

}  // namespace ostrel::workbench
