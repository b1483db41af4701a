#pragma once
// A thread blocked in a sound's bounded wait (TSoundDevice's open or play) keeps its event loop
// from running for as long as a chime lasts. What that loop must not leave undone meanwhile (the
// service manager's watchdog, noticing that the display went away) is the wait duty, which the
// wait does about every twentieth of a second. The wait's own bound keeps it honest: a wait
// that hangs is cut, so a duty done from it cannot hide a hang.
namespace chorvane {

using TSoundWaitDuty = void (*)() noexcept;

// Set once, before sounds play; a null duty stops it. Called on the waiting thread.
void SetSoundWaitDuty(TSoundWaitDuty duty) noexcept;
void DoSoundWaitDuty() noexcept;

}  // namespace chorvane
