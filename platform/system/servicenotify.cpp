#include "platform/system/servicenotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/system/files.h"

namespace chorvane {

namespace {

struct TNotifyAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  std::string problem;  // why there is none, when NOTIFY_SOCKET names no Unix socket
};

TNotifyAddress AddressFrom(const std::string& name) {
  TNotifyAddress result;
  result.address.sun_family = AF_UNIX;
  if (name[0] != '/' && name[0] != '@') {
    result.problem = "not a socket path or an abstract socket name";
    return result;
  }
  if (name.size() >= sizeof result.address.sun_path) {
    result.problem = SysErrorMessage(ENAMETOOLONG);
    return result;
  }
  std::memcpy(result.address.sun_path, name.data(), name.size());
  // "@" stands for the zero byte that begins an abstract name, whose length is the address's.
  if (name[0] == '@') result.address.sun_path[0] = '\0';
  result.length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '/'));
  return result;
}

std::mutex sendMutex;
int notifyFd = -1;                // opened at the first send, kept for later ones
std::set<std::string> failedFor;  // the NOTIFY_SOCKET values whose failure has been said

// One line on stderr, in one write, as the program's other journal lines are.
void SayFailure(const std::string& socketName, const std::string& reason) {
  if (!failedFor.insert(socketName).second) return;
  std::string line = ExtractFileName(ExecutablePath());
  if (!line.empty()) line += ": ";
  line += "cannot notify the service manager at " + socketName + ": " + reason + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

// 0 or the error of the send. The credentials are the process's own: the manager takes the
// sender's pid from them to know which process of the service speaks.
int SendWithCredentials(int fd, const TNotifyAddress& to, const char* state) {
  iovec text{const_cast<char*>(state), std::strlen(state)};
  msghdr message{};
  message.msg_name = const_cast<sockaddr_un*>(&to.address);
  message.msg_namelen = to.length;
  message.msg_iov = &text;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* credentials = CMSG_FIRSTHDR(&message);
  credentials->cmsg_level = SOL_SOCKET;
  credentials->cmsg_type = SCM_CREDENTIALS;
  credentials->cmsg_len = CMSG_LEN(sizeof(ucred));
  const ucred own{::getpid(), ::getuid(), ::getgid()};
  std::memcpy(CMSG_DATA(credentials), &own, sizeof own);
  if (::sendmsg(fd, &message, MSG_NOSIGNAL) >= 0) return 0;
  // Ids that this namespace cannot map: the kernel still adds what the receiver asks for.
  if (errno != EPERM && errno != EINVAL) return errno;
  message.msg_control = nullptr;
  message.msg_controllen = 0;
  return ::sendmsg(fd, &message, MSG_NOSIGNAL) >= 0 ? 0 : errno;
}

// A whole decimal number and nothing else, as the manager writes its variables.
std::optional<std::uint64_t> DecimalOf(const char* text) {
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || stop == text) return std::nullopt;
  return value;
}

std::atomic<std::int64_t> pingIntervalNs{0};
std::atomic<std::int64_t> lastPingNs{0};

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PingWatchdog() noexcept {
  lastPingNs.store(SteadyNs());
  NotifyServiceManager("WATCHDOG=1");
}

}  // namespace

bool NotifyServiceManager(const char* state) noexcept {
  try {
    const char* variable = std::getenv("NOTIFY_SOCKET");
    if (variable == nullptr || *variable == '\0') return false;
    const std::string socketName = variable;
    std::lock_guard lock(sendMutex);
    const TNotifyAddress to = AddressFrom(socketName);
    if (!to.problem.empty()) {
      SayFailure(socketName, to.problem);
      return false;
    }
    if (notifyFd < 0) notifyFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int error = notifyFd < 0 ? errno : SendWithCredentials(notifyFd, to, state);
    if (error != 0) {
      SayFailure(socketName, SysErrorMessage(error));
      return false;
    }
    // Said again should it fail once more after working.
    failedFor.erase(socketName);
    return true;
  } catch (...) {
    return false;  // no memory for a name: nothing better to do
  }
}

std::chrono::milliseconds WatchdogPingInterval() {
  const char* usecText = std::getenv("WATCHDOG_USEC");
  if (usecText == nullptr) return std::chrono::milliseconds(0);
  if (const char* pidText = std::getenv("WATCHDOG_PID"); pidText != nullptr && *pidText != '\0')
    if (DecimalOf(pidText) != static_cast<std::uint64_t>(::getpid()))
      return std::chrono::milliseconds(0);
  const std::optional<std::uint64_t> usec = DecimalOf(usecText);
  if (!usec || *usec == 0) return std::chrono::milliseconds(0);
  // At most a day between pings, so that the nanoseconds the pings count in never overflow.
  constexpr std::uint64_t kDayUsec = 24ULL * 3600 * 1000000;
  const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::microseconds(static_cast<std::int64_t>(std::min(*usec / 3, kDayUsec))));
  return std::max(interval, std::chrono::milliseconds(1));
}

void StartServiceNotifications(QObject* owner) {
  const char* socketName = std::getenv("NOTIFY_SOCKET");
  if (socketName == nullptr || *socketName == '\0') return;
  const std::chrono::milliseconds interval = WatchdogPingInterval();
  // Its first run comes once the event loop runs, after the events that show the window: READY.
  // Then, with a watchdog, it pings at the watchdog's pace.
  auto* timer = new QTimer(owner);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, interval] {
    if (timer->interval() == 0) {
      NotifyServiceManager("READY=1");
      if (interval.count() == 0) {
        timer->stop();
      } else {
        lastPingNs.store(SteadyNs());
        pingIntervalNs.store(std::chrono::nanoseconds(interval).count());
        timer->start(interval);
      }
      return;
    }
    PingWatchdog();
  });
  // The pings from waits end with the loop's.
  QObject::connect(timer, &QObject::destroyed, [] { pingIntervalNs.store(0); });
  timer->start(0);
}

void PingServiceWatchdogIfDue() noexcept {
  const std::int64_t interval = pingIntervalNs.load();
  if (interval <= 0) return;
  std::int64_t last = lastPingNs.load();
  const std::int64_t now = SteadyNs();
  if (now - last < interval) return;
  // One ping for a due interval, whichever thread gets there first.
  if (lastPingNs.compare_exchange_strong(last, now)) NotifyServiceManager("WATCHDOG=1");
}

}  // namespace chorvane
