#pragma once
// Test support for the beep and the tone: stand-ins that hear them without a speaker.
#include <functional>

#include "platform/controls/beep.h"
#include "platform/core/scopedrestore.h"

namespace chorvane {

// Replaces the beep by a call of hook until ResetBeepForTesting; ReplaceBeep is the way to use it.
void SetBeepForTesting(std::function<void()> hook);
void ResetBeepForTesting();
void SetToneForTesting(std::function<void(int frequencyHz, int durationMs)> hook);
void ResetToneForTesting();

// MessageBeep calls hook instead of beeping while the guard lives.
[[nodiscard]] inline TScopedRestore ReplaceBeep(std::function<void()> hook) {
  SetBeepForTesting(std::move(hook));
  return TScopedRestore(&ResetBeepForTesting);
}
// Beep calls hook instead of sounding its tone while the guard lives.
[[nodiscard]] inline TScopedRestore ReplaceTone(
    std::function<void(int frequencyHz, int durationMs)> hook) {
  SetToneForTesting(std::move(hook));
  return TScopedRestore(&ResetToneForTesting);
}

}  // namespace chorvane
