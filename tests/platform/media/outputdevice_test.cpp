// test-labels: tsan
// The chosen output device: every open goes to it instead of ALSA's "default", and a device that
// cannot be opened is named in the error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/alsahost.h"
#include "platform/media/mediaerror.h"
#include "platform/media/soundoutput.h"
#include "tests/platform/media/soundconfiguration.h"

namespace chorvane {
namespace {

namespace fs = std::filesystem;

// A configuration with a default device and a second one, each writing into its own file.
std::string TwoDevices(const fs::path& captures) {
  // Each device is a file plugin over a null sink, so it needs no sound hardware, and the raw
  // format leaves the samples alone in the capture, with no header. The "!" in "!default" replaces
  // an earlier definition of that name instead of merging with it.
  const auto device = [&](const char* name, const char* file) {
    return std::string("pcm.") + name + " { type file; slave.pcm { type null }; file \"" +
           (captures / file).string() + "\"; format raw }\n";
  };
  return device("!default", "default.raw") + device("second", "second.raw");
}

class OutputDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = std::getenv("HOME");
    captures_ = home_ / "captures";
    // A capture left by an earlier test would break the check that default.raw does not exist.
    for (const char* name : {"default.raw", "second.raw"}) fs::remove(captures_ / name);
  }
  // The chosen name outlives the fixture, so it is put back for the tests that follow in the same
  // process.
  void TearDown() override { SetSoundOutputDevice(""); }

  // Plays a few frames on whatever device is chosen.
  static void PlayFrames(const std::vector<std::int16_t>& frames) {
    // The stream is mono, so one sample is one frame: eight samples are written as 8 frames and
    // captured as 16 bytes. A failed ASSERT leaves only this helper, and the calling test goes on.
    std::unique_ptr<TSoundOutput> output = OpenDefaultSoundOutput({8000, 1, TSampleFormat::Int16});
    ASSERT_EQ(output->Start(), 0);
    ASSERT_EQ(output->Write(frames.data(), static_cast<long>(frames.size())), 0);
    ASSERT_EQ(output->Drain(), 0);
    ASSERT_EQ(output->Close(), 0);
  }

  fs::path home_;
  fs::path captures_;
};

TEST_F(OutputDeviceTest, TheChosenDeviceGetsTheFramesAndAnEmptyNameMeansTheDefault) {
  // Must outlive both plays, since its destructor restores the previous ALSA configuration path.
  const TSoundConfiguration configuration(home_ / "two-devices.conf", TwoDevices(captures_));
  const std::vector<std::int16_t> frames = {1, -2, 3, -4, 5, -6, 7, -8};
  const std::string bytes(reinterpret_cast<const char*>(frames.data()), frames.size() * 2);

  EXPECT_EQ(SoundOutputDevice(), "default");
  SetSoundOutputDevice("second");
  EXPECT_EQ(SoundOutputDevice(), "second");
  PlayFrames(frames);
  EXPECT_EQ(FileBytes(captures_ / "second.raw"), bytes);
  EXPECT_FALSE(fs::exists(captures_ / "default.raw"));

  SetSoundOutputDevice("");
  EXPECT_EQ(SoundOutputDevice(), "default");
  PlayFrames(frames);
  EXPECT_EQ(FileBytes(captures_ / "default.raw"), bytes);
}

TEST_F(OutputDeviceTest, ADeviceThatCannotBeOpenedIsNamedInTheError) {
  const TSoundConfiguration configuration(home_ / "two-devices.conf", TwoDevices(captures_));
  // The second name holds a colon, a comma and equals signs, and the message must quote it whole.
  for (const char* name : {"nowhere", "plughw:CARD=NoSuchCard,DEV=0"}) {
    SCOPED_TRACE(name);
    SetSoundOutputDevice(name);
    try {
      OpenDefaultSoundOutput({8000, 1, TSampleFormat::Int16});
      ADD_FAILURE() << "the open did not fail";
    } catch (const EMediaError& error) {
      const std::string start =
          std::string("The sound output device \"") + name + "\" cannot be opened: ";
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test; the reason after the colon is left open.
      EXPECT_EQ(std::string(error.what()).rfind(start, 0), 0u) << error.what();
    }
  }
}

}  // namespace
}  // namespace chorvane
