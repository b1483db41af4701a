#include "platform/controls/beep.h"

#include <QApplication>
#include <utility>

namespace chorvane {

namespace {

std::function<void()>& BeepHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void MessageBeep() {
  if (const std::function<void()>& hook = BeepHook())
    hook();
  else
    QApplication::beep();
}

void SetBeepForTesting(std::function<void()> hook) {
  BeepHook() = std::move(hook);
}

void ResetBeepForTesting() {
  BeepHook() = nullptr;
}

}  // namespace chorvane
