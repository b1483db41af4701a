#pragma once
// A timer that raises OnTimer on the GUI thread every Interval milliseconds.
#include <QTimer>
#include <memory>

#include "platform/core/component.h"
#include "platform/core/notifyevent.h"

namespace chorvane {

class TTimer : public TComponent {
  CHORVANE_CLASS()

 public:
  TTimer();
  ~TTimer() override;

  // It runs only while Enabled, with Interval above 0 and OnTimer assigned, and not before the
  // form definition holding it has been loaded. Every change of the three starts it afresh, so
  // the next tick comes a full Interval after the change.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  void SetInterval(int interval);
  TNotifyEvent OnTimer() const { return onTimer_; }
  void SetOnTimer(const TNotifyEvent& handler);

  // Whether the toolkit's timer is running now, and the milliseconds to its next tick (-1 when
  // it is not running).
  bool IsRunning() const { return timer_->isActive(); }
  int RemainingTime() const { return timer_->remainingTime(); }

 protected:
  void Loaded() override;

 private:
  void UpdateTimer();
  void Tick();

  std::unique_ptr<QTimer> timer_;
  bool enabled_ = true;
  int interval_ = 1000;
  TNotifyEvent onTimer_;
  // One frame per OnTimer call in progress (a handler's modal box lets ticks nest); tells each
  // Tick that the handler freed the timer.
  struct TickFrame {
    bool freed = false;
    TickFrame* outer = nullptr;
  };
  TickFrame* currentTick_ = nullptr;
};

}  // namespace chorvane
