// Carries the thread's control loop (the one on which the control's timer lives) on Qt's loop,
// so the workbench has one event loop.
//
// A single-shot QTimer waits for the control loop's next deadline and then runs what is due;
// it is armed again after each run and after every call into the control (which may have
// armed a timer). While a member pumps (the tree clear calls the pump before each item), the
// pump hook processes Qt's events, so the window repaints and its log grows meanwhile.
#pragma once

#include <QObject>
#include <QTimer>

namespace ostrel::workbench {

class LoopBridge : public QObject {
  Q_OBJECT

 public:
  explicit LoopBridge(QObject* parent = nullptr);
  ~LoopBridge() override;

  // Arms the timer for the control loop's next deadline (or stops it when nothing is due).
  void rearm();

  // While a modal message box of the control is open nothing of the control runs, as on the
  // shell host's terminal; these bracket it.
  void hold();
  void release();

  // Times the pump hook has run (each is one pump of a member).
  long long pumps() const { return pumps_; }

 signals:
  // After the control loop ran what was due (the control's timer may have done work).
  void ran();
  // At each pump of a member, after Qt's events were processed.
  void pumped();
  // After a tick of the timer with this number (ostrel/forms/loop.h) was handled.
  void timer_fired(quint64 timer);

 private:
  static void pump_hook(void* self);
  static void timer_hook(void* self, uint64_t timer);
  void run_due();

  QTimer timer_;
  int held_ = 0;
  bool in_pump_ = false;
  long long pumps_ = 0;
};

}  // namespace ostrel::workbench
