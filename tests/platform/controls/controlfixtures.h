#pragma once
// What the control tests share: letting the toolkit deliver its queued events, a listener that
// counts clicks, and a reporter that keeps what the exception reporter was given.
#include <exception>
#include <string>
#include <vector>

#include <QApplication>

#include "platform/core/component.h"
#include "platform/core/notifyevent.h"

namespace chorvane::controlfixtures {

// Lets the toolkit deliver what the window system queued (activation, state changes).
inline void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Counts the clicks of the controls it listens to.
class TClickCounter : public TComponent {
 public:
  int clicks = 0;
  void Clicked(TObject* /*sender*/) { ++clicks; }
  TNotifyEvent Handler() { return TNotifyEvent(this, &TClickCounter::Clicked); }
};

// What the exception reporter was given, in order; a test clears it before it starts.
inline std::vector<std::string> reported;
inline void RecordReport(const std::exception& error) {
  reported.push_back(error.what());
}

}  // namespace chorvane::controlfixtures
