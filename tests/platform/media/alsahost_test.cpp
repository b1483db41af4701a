// The sound output's warm-up: what it loads, and a warm-up that throws or hangs. Each case runs in
// a child process of its own, since the warm-up runs once per process and a hung one stays hung;
// the child reports by its exit status.
#include "platform/media/alsahost.h"

#include <gtest/gtest.h>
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

// The child: the warm-up throws; the first chime must open and play all the same.
void WarmUpThrowsThenChimePlays(const std::function<void()>& raise) {
  alarm(kChildLifetimeSeconds);
  const fs::path chime = WriteChime();
  static std::atomic<int> calls{0};
  TAlsaHost::Instance().SetWarmUpForTesting([raise] {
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
  TAlsaHost::Instance().SetWarmUpForTesting([] {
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
