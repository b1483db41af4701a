#include "platform/system/servicenotify.h"

#include <dlfcn.h>

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace chorvane {

namespace {

using SdNotify = int (*)(int unsetEnvironment, const char* state);
using SdWatchdogEnabled = int (*)(int unsetEnvironment, std::uint64_t* usec);

struct TSystemdLibrary {
  SdNotify notify = nullptr;
  SdWatchdogEnabled watchdogEnabled = nullptr;
};

// Loaded only under a service manager, so that a start elsewhere loads nothing; a host without
// libsystemd runs all the same.
const TSystemdLibrary& Systemd() {
  static const TSystemdLibrary library = [] {
    TSystemdLibrary loaded;
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (socket == nullptr || *socket == '\0') return loaded;
    void* handle = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return loaded;
    loaded.notify = reinterpret_cast<SdNotify>(dlsym(handle, "sd_notify"));
    loaded.watchdogEnabled =
        reinterpret_cast<SdWatchdogEnabled>(dlsym(handle, "sd_watchdog_enabled"));
    return loaded;
  }();
  return library;
}

}  // namespace

bool NotifyServiceManager(const char* state) noexcept {
  const TSystemdLibrary& systemd = Systemd();
  return systemd.notify != nullptr && systemd.notify(0, state) > 0;
}

std::chrono::milliseconds WatchdogPingInterval() {
  const TSystemdLibrary& systemd = Systemd();
  std::uint64_t usec = 0;
  if (systemd.watchdogEnabled == nullptr || systemd.watchdogEnabled(0, &usec) <= 0)
    return std::chrono::milliseconds(0);
  const auto interval =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec) / 3);
  return std::max(interval, std::chrono::milliseconds(1));
}

void StartServiceNotifications(QObject* owner) {
  if (Systemd().notify == nullptr) return;
  const std::chrono::milliseconds interval = WatchdogPingInterval();
  // Its first run comes once the event loop runs, after the events that show the window: READY.
  // Then, with a watchdog, it pings at the watchdog's pace.
  auto* timer = new QTimer(owner);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, interval] {
    if (timer->interval() == 0) {
      NotifyServiceManager("READY=1");
      if (interval.count() == 0)
        timer->stop();
      else
        timer->start(interval);
      return;
    }
    NotifyServiceManager("WATCHDOG=1");
  });
  timer->start(0);
}

}  // namespace chorvane
