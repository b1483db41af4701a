// test-labels: tsan
// The sound output's warm-up and the first chime's: what they load, and a warm-up that throws or
// hangs. Each case runs in a child process of its own, since the warm-up runs once per process and
// a hung one stays hung; the child reports by its exit status.
#include "platform/media/alsahost.h"
#include "platform/media/alsahost_testing.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "platform/media/sounddevice.h"
#include "tests/platform/media/soundconfiguration.h"

namespace chorvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Exit statuses of the child, each naming what went wrong.
constexpr int kOk = 0;
constexpr int kWarmUpNeverRan = 2;
constexpr int kOpenFailed = 3;
constexpr int kPlayFailed = 4;
constexpr int kNotLoaded = 5;
constexpr int kLoadedEarly = 6;
constexpr int kNotLookedUp = 7;

// Generous: a child that has not ended by then hangs, and is ended by SIGALRM.
constexpr unsigned kChildLifetimeSeconds = 60;

// A tenth of a second of a 16-bit mono tone at 8 kHz.
fs::path WriteChime() {
  auto littleEndian = [](std::uint32_t value, int byteCount) {
    std::string bytes;
    for (int i = 0; i < byteCount; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
  };
  std::string data;
  for (std::uint32_t i = 0; i < 800; ++i) data += littleEndian(i * 331, 2);
  const std::string file = "RIFF" + littleEndian(36 + data.size(), 4) + "WAVEfmt " +
                           littleEndian(16, 4) + littleEndian(1, 2) + littleEndian(1, 2) +
                           littleEndian(8000, 4) + littleEndian(16000, 4) + littleEndian(2, 2) +
                           littleEndian(16, 2) + "data" + littleEndian(data.size(), 4) + data;
  fs::path path = fs::path(std::getenv("HOME")) / "warm-up-chime.wav";
  std::ofstream(path, std::ios::binary) << file;
  return path;
}

// Ends the child, removing the isolated home that its own main would have removed.
[[noreturn]] void ExitChild(int status) {
  std::error_code ignored;
  fs::remove_all(std::getenv("HOME"), ignored);
  std::exit(status);
}

bool WaitUntil(const std::function<bool()>& done) {
  const steady_clock::time_point deadline = steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

class AlsaHostTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Plays the chime on a device of its own and ends the child with the outcome.
[[noreturn]] void PlayChimeAndExit(const fs::path& chime) {
  TSoundDevice device;
  try {
    device.Open(chime.string());
  } catch (const EMediaError&) {
    ExitChild(kOpenFailed);
  }
  device.Play();
  ExitChild(device.LastError() == 0 ? kOk : kPlayFailed);
}

bool IsMapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find(library) != std::string::npos;
}

// The child: the warm-up loads ALSA before any chime is asked for, and leaves libsndfile and its
// codecs to the first chime, which then plays.
void WarmUpLoadsAlsaThenChimePlays() {
  alarm(kChildLifetimeSeconds);
  const fs::path chime = WriteChime();
  if (IsMapped("libasound")) ExitChild(kWarmUpNeverRan);
  KeepDefaultSoundOutputReady();
  if (!WaitUntil([] { return IsMapped("libasound"); })) ExitChild(kNotLoaded);
  if (IsMapped("libsndfile")) ExitChild(kLoadedEarly);
  PlayChimeAndExit(chime);
}

TEST_F(AlsaHostTest, WarmUpLoadsAlsaAloneAndTheFirstChimePlays) {
  EXPECT_EXIT(WarmUpLoadsAlsaThenChimePlays(), testing::ExitedWithCode(kOk), "");
}

// A default device that writes into a file, as a configuration's line.
std::string FileDevice(const fs::path& capture) {
  return "pcm.!default { type file; slave.pcm { type null }; file \"" + capture.string() +
         "\"; format raw }\n";
}

// Waits until the file has been opened for reading and closed again.
bool WaitUntilRead(int watch) {
  const steady_clock::time_point deadline = steady_clock::now() + std::chrono::seconds(30);
  while (steady_clock::now() < deadline) {
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) return true;
  }
  return false;
}

// The child: a program that is going to chime asks for its first chime to be made ready, before
// the warm-up or after it is over. libsndfile is loaded in the background, never before ALSA's
// warm-up, and the default device is looked up ahead: a routing that ALSA reads only on that
// lookup, through a hook of a file that its configuration loads (as Debian's PulseAudio routing
// is), is read before the chime, so that a change to it afterwards is not seen.
void FirstChimeMadeReadyAheadThenChimePlays(bool askedBeforeWarmUp) {
  alarm(kChildLifetimeSeconds);
  const fs::path chime = WriteChime();
  const fs::path home = std::getenv("HOME");
  const fs::path routing = home / "routing.conf";
  std::ofstream(routing) << FileDevice(home / "ahead.raw");
  std::ofstream(home / "probe.conf")
      << "@hooks [ { func load files [ \"" << routing.string() << "\" ] errors false } ]\n";
  const TSoundConfiguration configuration(home / "top.conf", "@hooks [ { func load files [ \"" +
                                                                 (home / "probe.conf").string() +
                                                                 "\" ] errors false } ]\n");
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, routing.c_str(), IN_CLOSE_NOWRITE) < 0)
    ExitChild(kNotLoaded);

  if (askedBeforeWarmUp) {
    KeepFirstChimeReady();
    // Left for the warm-up, which has not started.
    std::this_thread::sleep_for(milliseconds(200));
    if (IsMapped("libsndfile")) ExitChild(kLoadedEarly);
  }
  KeepDefaultSoundOutputReady();
  if (!askedBeforeWarmUp) {
    if (!WaitUntil([] { return IsMapped("libasound"); })) ExitChild(kWarmUpNeverRan);
    // Most likely after the warm-up's reading of the configuration; asked while it still reads,
    // the warm-up does the work at its end all the same.
    std::this_thread::sleep_for(milliseconds(500));
    KeepFirstChimeReady();
  }
  if (!WaitUntil([] { return IsMapped("libsndfile"); })) ExitChild(kNotLoaded);
  // Gone through ALSA's warm-up first.
  if (!IsMapped("libasound")) ExitChild(kLoadedEarly);
  if (!WaitUntilRead(watch)) ExitChild(kNotLookedUp);
  std::ofstream(routing) << FileDevice(home / "late.raw");

  TSoundDevice device;
  try {
    device.Open(chime.string());
  } catch (const EMediaError&) {
    ExitChild(kOpenFailed);
  }
  device.Play();
  device.Close();
  if (device.LastError() != 0) ExitChild(kPlayFailed);
  std::error_code missing;
  if (fs::file_size(home / "ahead.raw", missing) == 0 || fs::exists(home / "late.raw"))
    ExitChild(kNotLookedUp);
  ExitChild(kOk);
}

TEST_F(AlsaHostTest, TheFirstChimeAskedForIsMadeReadyInTheBackgroundAndPlays) {
  for (const bool askedBeforeWarmUp : {true, false}) {
    SCOPED_TRACE(askedBeforeWarmUp ? "asked before the warm-up" : "asked after the warm-up");
    EXPECT_EXIT(FirstChimeMadeReadyAheadThenChimePlays(askedBeforeWarmUp),
                testing::ExitedWithCode(kOk), "");
  }
}

// The child: the warm-up throws; the first chime must open and play all the same.
void WarmUpThrowsThenChimePlays(const std::function<void()>& raise) {
  alarm(kChildLifetimeSeconds);
  const fs::path chime = WriteChime();
  static std::atomic<int> calls{0};
  const TScopedRestore warmUp = ReplaceWarmUp([raise] {
    ++calls;
    raise();
  });
  KeepDefaultSoundOutputReady();
  if (!WaitUntil([] { return calls > 0; })) ExitChild(kWarmUpNeverRan);
  PlayChimeAndExit(chime);
}

TEST_F(AlsaHostTest, WarmUpThatThrowsEndsQuietlyAndTheFirstChimeOpensTheDeviceItself) {
  struct TCase {
    const char* name;
    std::function<void()> raise;
  } cases[] = {
      {"a failure of another library",
       [] { throw std::runtime_error("the sound server went away"); }},
      {"no thread or lock",
       [] {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EXIT(WarmUpThrowsThenChimePlays(test.raise), testing::ExitedWithCode(kOk), "");
  }
}

// The child: the warm-up never returns. The next chime must open and play all the same, and the
// process must end without waiting for the warm-up.
void WarmUpHangsThenChimePlaysAndTheProgramEnds() {
  alarm(kChildLifetimeSeconds);
  const fs::path chime = WriteChime();
  static std::atomic<bool> entered{false};
  const TScopedRestore warmUp = ReplaceWarmUp([] {
    entered = true;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  KeepDefaultSoundOutputReady();
  if (!WaitUntil([] { return entered.load(); })) ExitChild(kWarmUpNeverRan);
  PlayChimeAndExit(chime);
}

TEST_F(AlsaHostTest, WarmUpThatHangsNeitherBlocksTheNextChimeNorTheEndOfTheProgram) {
  EXPECT_EXIT(WarmUpHangsThenChimePlaysAndTheProgramEnds(), testing::ExitedWithCode(kOk), "");
}

}  // namespace
}  // namespace chorvane
