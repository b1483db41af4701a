#pragma once
// The program is ending: a chime that is playing, or an output that is opening, is cut at once, so
// that the orderly end (and its settings save) follows at once rather than after the chime.
namespace chorvane {

// Safe in a signal handler: it only sets a lock-free flag, which the sound device's watchdog
// looks at while it waits. Every play and open from then on stops at once; the flag stays set for
// the rest of the process, which is on its way out.
void RequestSoundStopForExit() noexcept;
bool SoundStopForExitRequested() noexcept;

}  // namespace chorvane
