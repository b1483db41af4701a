#pragma once
// The system's default beep, with a hook so that tests can hear it without a speaker.
#include <functional>

namespace chorvane {

// Sounds the default beep, or calls the hook set for testing instead.
void MessageBeep();

// Replaces the beep by a call of hook until ResetBeepForTesting.
void SetBeepForTesting(std::function<void()> hook);
void ResetBeepForTesting();

}  // namespace chorvane
