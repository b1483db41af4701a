#pragma once
// The system's default beep and a tone (beep_testing.h replaces them in tests).
namespace chorvane {

// Sounds the default beep.
void MessageBeep();

// Sounds a tone of frequencyHz for durationMs and returns at once. This host's beep has neither
// pitch nor length: the tone is the default beep.
void Beep(int frequencyHz, int durationMs);

}  // namespace chorvane
