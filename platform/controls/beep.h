#pragma once
// The system's default beep and a tone, with hooks so that tests can hear them without a
// speaker.
#include <functional>

namespace chorvane {

// Sounds the default beep, or calls the hook set for testing instead.
void MessageBeep();

// Replaces the beep by a call of hook until ResetBeepForTesting.
void SetBeepForTesting(std::function<void()> hook);
void ResetBeepForTesting();

// Sounds a tone of frequencyHz for durationMs and returns at once, or calls the hook set for
// testing instead. This host's beep has neither pitch nor length: the tone is the default beep.
void Beep(int frequencyHz, int durationMs);

void SetToneForTesting(std::function<void(int frequencyHz, int durationMs)> hook);
void ResetToneForTesting();

}  // namespace chorvane
