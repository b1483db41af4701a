// Telling the service manager: the watchdog's ping interval from its variables, READY=1 and then
// pings from the event loop into a datagram socket of the test (a path or an abstract name, with
// the sender's credentials), no ping from the loop while the thread that runs it is blocked but
// one from a wait that is due, and a send that fails said once.
#include "platform/system/servicenotify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace chorvane {
namespace {

using std::chrono::milliseconds;

// A datagram socket in the test's temporary HOME, named in NOTIFY_SOCKET while it lives.
class TNotifySocket {
 public:
  TNotifySocket() {
    const char* home = std::getenv("HOME");
    path_ = std::string(home != nullptr ? home : "/tmp") + "/notify-" + std::to_string(getpid());
    unlink(path_.c_str());
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "cannot make the socket " << path_ << ": " << std::strerror(errno);
    setenv("NOTIFY_SOCKET", path_.c_str(), 1);
  }
  ~TNotifySocket() {
    unsetenv("NOTIFY_SOCKET");
    close(fd_);
    unlink(path_.c_str());
  }
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;

  // The next message already sent, without waiting; none when nothing is queued.
  std::optional<std::string> Pending() const {
    char buffer[256];
    const ssize_t size = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (size < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(size));
  }

  // The messages that arrive while the event loop runs, until count have come or timeoutMs have
  // passed.
  std::vector<std::string> ReceiveWhileLooping(std::size_t count, int timeoutMs = 10000) const {
    std::vector<std::string> received;
    QElapsedTimer clock;
    clock.start();
    while (received.size() < count && clock.elapsed() < timeoutMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
      while (auto message = Pending()) received.push_back(*message);
    }
    return received;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

void SetOrUnset(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST(ServiceNotifyTest, ThePingIntervalIsAThirdOfTheWatchdogsForThisProcessOnly) {
  const TNotifySocket socket;
  const std::string ownPid = std::to_string(getpid());
  const std::string otherPid = std::to_string(getpid() + 1);
  struct TCase {
    const char* usec;
    const char* pid;
    milliseconds interval;
  };
  const TCase cases[] = {
      {nullptr, nullptr, milliseconds(0)},
      {"900000", nullptr, milliseconds(300)},
      {"900000", ownPid.c_str(), milliseconds(300)},
      {"900000", otherPid.c_str(), milliseconds(0)},  // meant for another process
      {"90000000", nullptr, milliseconds(30000)},
      {"3600000000", nullptr, milliseconds(1200000)},  // an hour: more than 32 bits of microseconds
      {"soon", nullptr, milliseconds(0)},
      {"900000us", nullptr, milliseconds(0)},
      {"0", nullptr, milliseconds(0)},
  };
  for (const TCase& c : cases) {
    SetOrUnset("WATCHDOG_USEC", c.usec);
    SetOrUnset("WATCHDOG_PID", c.pid);
    EXPECT_EQ(WatchdogPingInterval(), c.interval) << "WATCHDOG_USEC " << (c.usec ? c.usec : "unset")
                                                  << ", WATCHDOG_PID " << (c.pid ? c.pid : "unset");
  }
  unsetenv("WATCHDOG_USEC");
  unsetenv("WATCHDOG_PID");
}

TEST(ServiceNotifyTest, WithoutANotifySocketNothingIsSentAndNothingSaid) {
  unsetenv("NOTIFY_SOCKET");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// An abstract name ("@" for its first, zero byte) reaches the socket bound under it, and the
// manager, which asks for its senders' credentials, learns this process's.
TEST(ServiceNotifyTest, AnAbstractSocketGetsTheStateWithTheSendersCredentials) {
  const std::string name = "chorvane-notify-test-" + std::to_string(getpid());
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const int on = 1;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
  setenv("NOTIFY_SOCKET", ("@" + name).c_str(), 1);
  EXPECT_TRUE(NotifyServiceManager("READY=1"));
  unsetenv("NOTIFY_SOCKET");

  char text[64] = {};
  iovec part{text, sizeof text};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t size = recvmsg(fd, &message, MSG_DONTWAIT);
  close(fd);
  ASSERT_GT(size, 0) << "nothing arrived";
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(size)), "READY=1");
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->cmsg_type, SCM_CREDENTIALS);
  ucred sender{};
  std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
  EXPECT_EQ(sender.pid, getpid());
  EXPECT_EQ(sender.uid, getuid());
  EXPECT_EQ(sender.gid, getgid());
}

// A manager that cannot be reached restarts the program for its silence: the journal says why,
// once for each socket, however often the program tries.
TEST(ServiceNotifyTest, AFailedSendIsSaidOnceOnStderrWithTheReason) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const std::string missing = std::string(home) + "/no-such-socket";
  const struct {
    std::string socket;
    std::string reason;
  } cases[] = {
      {missing, std::strerror(ENOENT)},
      {"vsock:2:9999", "not a socket path or an abstract socket name"},
      {"/" + std::string(200, 'x'), std::strerror(ENAMETOOLONG)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.socket);
    setenv("NOTIFY_SOCKET", c.socket.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
    EXPECT_FALSE(NotifyServiceManager("WATCHDOG=1"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot notify the service manager at " + c.socket + ": " + c.reason + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  unsetenv("NOTIFY_SOCKET");
}

TEST(ServiceNotifyTest, ReadyOnceTheLoopRunsThenPingsFromTheLoopAndNoneWhileItIsBlocked) {
  const TNotifySocket socket;
  setenv("WATCHDOG_USEC", "150000", 1);  // a ping every 50 ms
  auto owner = std::make_unique<QObject>();
  StartServiceNotifications(owner.get());
  unsetenv("WATCHDOG_USEC");
  EXPECT_EQ(socket.Pending(), std::nullopt) << "nothing before the loop runs";

  const std::vector<std::string> first = socket.ReceiveWhileLooping(3);
  EXPECT_EQ(first, (std::vector<std::string>{"READY=1", "WATCHDOG=1", "WATCHDOG=1"}));

  // The thread that runs the loop hangs for six ping intervals: a ping sent from anywhere but
  // the loop would be queued by now.
  while (socket.Pending()) {
  }
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(socket.Pending(), std::nullopt) << "a ping came while the loop was blocked";
  EXPECT_EQ(socket.ReceiveWhileLooping(1), std::vector<std::string>{"WATCHDOG=1"})
      << "the pings go on once the loop runs again";

  owner.reset();
  QCoreApplication::processEvents();
  while (socket.Pending()) {
  }
  EXPECT_TRUE(socket.ReceiveWhileLooping(1, 300).empty()) << "the pings end with their owner";
  PingServiceWatchdogIfDue();
  EXPECT_EQ(socket.Pending(), std::nullopt) << "nor do waits ping once the loop's pings ended";
}

// A wait that keeps the loop from running (a chime) pings in its place, once an interval has
// passed since the last ping, whoever sent it.
TEST(ServiceNotifyTest, AWaitPingsOnlyOnceAPingIsDue) {
  const TNotifySocket socket;
  setenv("WATCHDOG_USEC", "3000000", 1);  // a ping every second
  auto owner = std::make_unique<QObject>();
  StartServiceNotifications(owner.get());
  unsetenv("WATCHDOG_USEC");
  ASSERT_EQ(socket.ReceiveWhileLooping(1), std::vector<std::string>{"READY=1"});
  PingServiceWatchdogIfDue();
  EXPECT_EQ(socket.Pending(), std::nullopt) << "pinged right after READY";
  std::this_thread::sleep_for(milliseconds(1100));  // the loop is held, as a chime holds it
  PingServiceWatchdogIfDue();
  PingServiceWatchdogIfDue();
  EXPECT_EQ(socket.Pending(), std::optional<std::string>("WATCHDOG=1"));
  EXPECT_EQ(socket.Pending(), std::nullopt) << "two pings for one interval";
}

}  // namespace
}  // namespace chorvane
