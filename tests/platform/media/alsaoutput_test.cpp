// The ALSA output against the isolated home's default device, which writes every frame it is
// given into $HOME/captures/last.raw, and against sound configurations that lack the device.
#include "platform/media/alsaoutput_p.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/mediaerror.h"
#include "platform/media/sounddevice.h"
#include "tests/platform/media/soundconfiguration.h"

namespace chorvane {
namespace {

namespace fs = std::filesystem;

// Distinct 16-bit samples, so that a lost or repeated frame shows in the capture.
std::vector<std::int16_t> Samples(int count, int first) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < count; ++i) samples.push_back(static_cast<std::int16_t>(first + i * 3));
  return samples;
}

std::string Bytes(const std::vector<std::int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

class AlsaOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = std::getenv("HOME");
    capture_ = home_ / "captures" / "last.raw";
    fs::remove(capture_);
  }

  fs::path home_;
  fs::path capture_;
};

TEST_F(AlsaOutputTest, DeviceThatCannotBeOpenedRaisesWithAlsasReasonAndACodeOfItsOwn) {
  struct TCase {
    const char* name;
    const char* fileName;
    const char* configuration;
  } cases[] = {
      {"no default device", "no-default.conf", "pcm.speakers { type null }\n"},
      {"a default device of a plugin that does not exist", "no-plugin.conf",
       "pcm.!default { type nowhere }\n"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    const TSoundConfiguration configuration(home_ / test.fileName, test.configuration);
    try {
      OpenDefaultSoundOutput({44100, 1, TSampleFormat::Int16});
      ADD_FAILURE() << "Open did not raise";
    } catch (const EMediaError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("The sound output device \"default\" cannot be opened: ", 0), 0)
          << message;
      // The code stays clear of the sound device's own codes and of libsndfile's.
      EXPECT_LT(error.ErrorCode(), kAlsaErrorBase);
      EXPECT_EQ(message.substr(message.find(": ") + 2), AlsaErrorText(error.ErrorCode()));
    }
  }
}

TEST_F(AlsaOutputTest, FormatTheDeviceRefusesRaisesAndLeavesTheDeviceClosed) {
  const TSoundConfiguration twoChannels(home_ / "two-channels.conf",
                                        TwoChannelCaptureDevice(capture_));
  try {
    OpenDefaultSoundOutput({8000, 3, TSampleFormat::Int16});
    ADD_FAILURE() << "Open did not raise";
  } catch (const EMediaError& error) {
    const std::string message = error.what();
    EXPECT_EQ(
        message.rfind("The sound output device \"default\" cannot play 3 channels at 8000 Hz: ", 0),
        0)
        << message;
    EXPECT_LT(error.ErrorCode(), kAlsaErrorBase);
  }
  EXPECT_NO_THROW(OpenDefaultSoundOutput({8000, 2, TSampleFormat::Int16})->Close())
      << "the format it takes opens";
}

TEST_F(AlsaOutputTest, ErrorCodesNeverMeetTheDevicesOwnAndKeepAlsasText) {
  for (int error : {EPERM, ENOENT, EIO, EBUSY, EINVAL, EPIPE, ESTRPIPE, ENODEV}) {
    SCOPED_TRACE(error);
    const int code = AlsaErrorCode(-error);
    EXPECT_LT(code, TSoundDevice::kErrorOpenTimedOut);
    EXPECT_LT(code, 0);
    EXPECT_EQ(AlsaErrorText(code), Alsa().strerror(-error));
  }
}

TEST_F(AlsaOutputTest, AbortDropsThePlayAndTheOutputStartsAgain) {
  const std::vector<std::int16_t> first = Samples(4000, 1);
  const std::vector<std::int16_t> second = Samples(3000, 20001);
  std::unique_ptr<TSoundOutput> output = OpenDefaultSoundOutput({8000, 1, TSampleFormat::Int16});
  ASSERT_EQ(output->Start(), 0);
  ASSERT_EQ(output->Write(first.data(), 2000), 0);
  output->Abort();
  // An aborted handle takes no frames until it is started again.
  ASSERT_EQ(output->Start(), 0);
  ASSERT_EQ(output->Write(second.data(), static_cast<long>(second.size())), 0);
  ASSERT_EQ(output->Drain(), 0);
  // Drained, it starts once more for the next play.
  ASSERT_EQ(output->Start(), 0);
  ASSERT_EQ(output->Write(first.data(), static_cast<long>(first.size())), 0);
  ASSERT_EQ(output->Drain(), 0);
  EXPECT_EQ(output->Close(), 0);
  EXPECT_EQ(output->Close(), 0) << "a second close has nothing left to do";

  const std::string captured = FileBytes(capture_);
  const std::string expectedEnd = Bytes(second) + Bytes(first);
  ASSERT_GE(captured.size(), expectedEnd.size());
  EXPECT_TRUE(captured.substr(captured.size() - expectedEnd.size()) == expectedEnd)
      << "what was written after the abort is played whole";
}

TEST_F(AlsaOutputTest, WritesLongerThanTheBufferArriveWhole) {
  // Three seconds in one write, six times the output's buffer, in stereo floats.
  std::vector<float> frames;
  for (int i = 0; i < 2 * 3 * 8000; ++i) frames.push_back(static_cast<float>(i % 977) / 977.0f);
  std::unique_ptr<TSoundOutput> output = OpenDefaultSoundOutput({8000, 2, TSampleFormat::Float32});
  ASSERT_EQ(output->Start(), 0);
  ASSERT_EQ(output->Write(frames.data(), static_cast<long>(frames.size() / 2)), 0);
  ASSERT_EQ(output->Drain(), 0);
  ASSERT_EQ(output->Close(), 0);
  EXPECT_TRUE(FileBytes(capture_) ==
              std::string(reinterpret_cast<const char*>(frames.data()), frames.size() * 4));
}

// Sets HOME while it lives, as a user's session would, and the one before it afterwards.
class TScopedHome {
 public:
  explicit TScopedHome(const fs::path& home) : previous_(std::getenv("HOME")) {
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
  }
  ~TScopedHome() { setenv("HOME", previous_.c_str(), 1); }
  TScopedHome(const TScopedHome&) = delete;
  TScopedHome& operator=(const TScopedHome&) = delete;

 private:
  std::string previous_;
};

std::string CaptureDevice(const fs::path& capture) {
  return "pcm.!default { type file; slave.pcm { type null }; file \"" + capture.string() +
         "\"; format raw }\n";
}

// ALSA reads its configuration again by itself only when its top file changes: a file it includes
// that is mended, or a user's file that is edited, is seen only because the output asks for it.
TEST_F(AlsaOutputTest, OpenReadsTheConfigurationAgainAfterAFailureOrAnEditOfTheUsersFile) {
  const fs::path home = home_ / "session-home";
  const fs::path before = home_ / "captures" / "before.raw";
  const fs::path after = home_ / "captures" / "after-the-edit.raw";
  struct TCase {
    const char* name;
    fs::path included;  // as the top file names it
    fs::path includedPath;
    std::string firstText;
    bool firstOpens;
  } cases[] = {
      {"an included file mended after an open failed", home / "included.conf",
       home / "included.conf", "pcm.speakers { type null }\n", false},
      {"the user's .asoundrc edited between two chimes", "~/.asoundrc", home / ".asoundrc",
       CaptureDevice(before), true},
  };
  const std::vector<std::int16_t> samples = Samples(800, 7);
  const auto play = [&samples] {
    std::unique_ptr<TSoundOutput> output = OpenDefaultSoundOutput({8000, 1, TSampleFormat::Int16});
    ASSERT_EQ(output->Start(), 0);
    ASSERT_EQ(output->Write(samples.data(), static_cast<long>(samples.size())), 0);
    ASSERT_EQ(output->Drain(), 0);
    ASSERT_EQ(output->Close(), 0);
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(before);
    fs::remove(after);
    const TScopedHome scopedHome(home);
    std::ofstream(test.includedPath) << test.firstText;
    const TSoundConfiguration top(
        home_ / "top.conf",
        "@hooks [ { func load files [ \"" + test.included.string() + "\" ] errors false } ]\n");

    if (test.firstOpens) {
      play();
      EXPECT_EQ(FileBytes(before), Bytes(samples));
    } else {
      EXPECT_THROW(OpenDefaultSoundOutput({8000, 1, TSampleFormat::Int16}), EMediaError);
    }
    std::ofstream(test.includedPath) << CaptureDevice(after);
    play();
    EXPECT_EQ(FileBytes(after), Bytes(samples));
    if (test.firstOpens) {
      EXPECT_EQ(FileBytes(before), Bytes(samples)) << "played to the old device";
    }
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace chorvane
