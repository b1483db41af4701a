/*
 * Each sound first looks for a replacement function in its own static hook and reaches the toolkit
 * only when that is empty. A tone without a hook goes on to MessageBeep, so a hook set for the
 * beep hears such tones too, without their pitch and length.
 */
#include "platform/controls/beep.h"

#include <QApplication>
#include <functional>
#include <utility>

#include "platform/controls/beep_testing.h"

namespace chorvane {

namespace {

// Created on first use, so it does not depend on the order in which files initialise their
// statics.
std::function<void()>& BeepHook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void(int, int)>& ToneHook() {
  static std::function<void(int, int)> hook;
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

void Beep(int frequencyHz, int durationMs) {
  if (const std::function<void(int, int)>& hook = ToneHook())
    hook(frequencyHz, durationMs);
  else
    MessageBeep();  // no pitch here, and no waiting out a length that is not heard
}

void SetToneForTesting(std::function<void(int frequencyHz, int durationMs)> hook) {
  ToneHook() = std::move(hook);
}

void ResetToneForTesting() {
  ToneHook() = nullptr;
}

}  // namespace chorvane
