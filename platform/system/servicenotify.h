#pragma once
// Tells the service manager that started the program (systemd, Type=notify) that it is ready and
// that the program still works, in the manager's notification protocol: one datagram per state
// to the Unix socket that NOTIFY_SOCKET names, a path ("/run/...") or an abstract name ("@...")
// that stands for one starting with a zero byte, carrying the sender's credentials. Without
// NOTIFY_SOCKET nothing is sent; no library is needed.
#include <chrono>

class QObject;

namespace chorvane {

// Sends one state ("READY=1", "WATCHDOG=1") to the service manager; answers whether it was sent.
// A send that fails (no socket there, an address of a kind this does not speak, no descriptor
// left) is said on stderr, once for each NOTIFY_SOCKET: the manager will restart a program it
// does not hear from, and the journal should say why.
bool NotifyServiceManager(const char* state) noexcept;

// How often the program pings the service manager's watchdog: a third of the interval it asks
// for (WATCHDOG_USEC, for this process when WATCHDOG_PID is set), so that a late tick on a busy
// machine still comes within half of it. Zero without a watchdog.
std::chrono::milliseconds WatchdogPingInterval();

// From the event loop of the calling thread, the GUI thread: READY=1 once the loop runs, then
// WATCHDOG=1 every WatchdogPingInterval(). The timers belong to owner. A thread that stops
// handling events stops the pings, and the service manager ends and restarts the program.
void StartServiceNotifications(QObject* owner);

// WATCHDOG=1 when a ping interval has passed since the last ping, from whatever thread; nothing
// before StartServiceNotifications or without a watchdog. For a bounded wait that keeps the event
// loop from running (a chime that plays): the wait's own end is the bound that the watchdog then
// no longer gives.
void PingServiceWatchdogIfDue() noexcept;

}  // namespace chorvane
