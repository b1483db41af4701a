#pragma once
// Tells the service manager that started the program (systemd, Type=notify) that it is ready and
// that its GUI thread still runs its event loop, through libsystemd's sd_notify, loaded when first
// needed. Without NOTIFY_SOCKET, or where libsystemd is missing, nothing is sent.
#include <chrono>

class QObject;

namespace chorvane {

// Sends one state ("READY=1", "WATCHDOG=1") to the service manager; answers whether it was sent.
bool NotifyServiceManager(const char* state) noexcept;

// How often the event loop pings the service manager's watchdog: a third of the interval it asks
// for (WATCHDOG_USEC, for this process when WATCHDOG_PID is set), so that a late tick on a busy
// machine still comes within half of it. Zero without a watchdog.
std::chrono::milliseconds WatchdogPingInterval();

// From the event loop of the calling thread, the GUI thread: READY=1 once the loop runs, then
// WATCHDOG=1 every WatchdogPingInterval(). The timers belong to owner. A thread that stops
// handling events stops the pings, and the service manager ends and restarts the program.
void StartServiceNotifications(QObject* owner);

}  // namespace chorvane
