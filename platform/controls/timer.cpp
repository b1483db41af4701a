/*
 * Wraps a QTimer and turns its timeouts into OnTimer calls. The setters and Loaded all lead to
 * UpdateTimer, the one place that starts the QTimer; a timeout goes to Tick, which calls the
 * handler. Tick and the destructor share a chain of stack frames through currentTick_, so a
 * handler may free the timer that is calling it.
 */
#include "platform/controls/timer.h"

#include "platform/controls/control.h"
#include "platform/core/published.h"

namespace chorvane {

const TClassInfo& TTimer::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TTimer", &TComponent::StaticClass(), &MakeInstance<TTimer>,
      {
          Boolean("Enabled", &TTimer::Enabled, &TTimer::SetEnabled, true),
          Integer("Interval", &TTimer::Interval, &TTimer::SetInterval, std::int64_t{1000}),
          Event("OnTimer", &TTimer::OnTimer, &TTimer::SetOnTimer),
      });
  return info;
}

TTimer::TTimer() : timer_(std::make_unique<QTimer>()) {
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { Tick(); });
}

TTimer::~TTimer() {
  timer_->stop();
  if (currentTick_ != nullptr) {
    // Freed by its own handler: the toolkit is still inside this timer's signal.
    for (TickFrame* frame = currentTick_; frame != nullptr; frame = frame->outer)
      frame->freed = true;
    // The QTimer outlives this object until the event loop deletes it, so its link to Tick has to
    // go now.
    timer_->disconnect();
    timer_.release()->deleteLater();
  }
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

void TTimer::SetInterval(int interval) {
  if (interval == interval_) return;
  interval_ = interval;
  UpdateTimer();
}

void TTimer::SetOnTimer(const TNotifyEvent& handler) {
  onTimer_ = handler;
  UpdateTimer();
}

void TTimer::Loaded() {
  // Has to come first: it clears csLoading, and while that is set UpdateTimer leaves the timer
  // stopped.
  TComponent::Loaded();
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  timer_->stop();
  if (enabled_ && interval_ > 0 && onTimer_.Assigned() &&
      !HasState(TComponentStateFlag::csLoading) && !HasState(TComponentStateFlag::csDesigning))
    timer_->start(interval_);
}

void TTimer::Tick() {
  TickFrame frame{false, currentTick_};
  currentTick_ = &frame;
  CallEventHandler(onTimer_, this);
  // Once freed is set the members are gone, and only the local frame may be read.
  if (!frame.freed) currentTick_ = frame.outer;
}

}  // namespace chorvane
