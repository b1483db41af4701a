// test-labels: tsan
// The sound device against the isolated home's default ALSA device, which writes every frame it
// is given into $HOME/captures/last.raw, and against stand-in outputs that fail or hang on cue.
#include "platform/media/sounddevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/stopforexit.h"
#include "platform/media/stopforexit_testing.h"
#include "platform/media/waitduty.h"
#include "tests/platform/media/soundconfiguration.h"

namespace chorvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string LittleEndian(std::uint32_t value, int byteCount) {
  std::string bytes;
  for (int i = 0; i < byteCount; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

struct TWavLayout {
  std::uint16_t formatTag = 1;  // 1 integer PCM, 3 floating point
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 44100;
  std::uint16_t bitsPerSample = 16;
};

// A canonical RIFF WAVE file, written by hand so that the decoder under test is not its own
// oracle. The header may claim more data than follows, as a file cut short in copying does.
std::string WavFile(const TWavLayout& layout, const std::string& data, std::uint32_t declaredSize) {
  const std::uint16_t blockAlign = layout.channels * layout.bitsPerSample / 8;
  std::string file = "RIFF" + LittleEndian(36 + declaredSize, 4) + "WAVE";
  file += "fmt " + LittleEndian(16, 4) + LittleEndian(layout.formatTag, 2) +
          LittleEndian(layout.channels, 2) + LittleEndian(layout.sampleRate, 4) +
          LittleEndian(layout.sampleRate * blockAlign, 4) + LittleEndian(blockAlign, 2) +
          LittleEndian(layout.bitsPerSample, 2);
  file += "data" + LittleEndian(declaredSize, 4) + data;
  return file;
}

std::string WavFile(const TWavLayout& layout, const std::string& data) {
  return WavFile(layout, data, static_cast<std::uint32_t>(data.size()));
}

// A compressed encoding's block layout, as its RIFF WAVE header declares it.
struct TBlockLayout {
  std::uint16_t formatTag;
  std::uint32_t sampleRate;
  std::uint16_t blockAlign;
  std::uint16_t bitsPerSample;
  std::uint16_t framesPerBlock;  // 1 for an encoding of one byte per frame
};

// A mono WAVE file of a compressed encoding: the extended format chunk (with the frames per
// block where there is more than one) and the fact chunk that such files carry.
std::string CompressedWavFile(const TBlockLayout& layout, const std::string& data) {
  const std::uint32_t blocks = static_cast<std::uint32_t>(data.size()) / layout.blockAlign;
  const std::uint32_t frames = blocks * layout.framesPerBlock;
  const std::string extension = layout.framesPerBlock > 1
                                    ? LittleEndian(2, 2) + LittleEndian(layout.framesPerBlock, 2)
                                    : LittleEndian(0, 2);
  const std::string format =
      LittleEndian(layout.formatTag, 2) + LittleEndian(1, 2) + LittleEndian(layout.sampleRate, 4) +
      LittleEndian(layout.sampleRate * layout.blockAlign / layout.framesPerBlock, 4) +
      LittleEndian(layout.blockAlign, 2) + LittleEndian(layout.bitsPerSample, 2) + extension;
  const std::string body = "WAVEfmt " + LittleEndian(format.size(), 4) + format + "fact" +
                           LittleEndian(4, 4) + LittleEndian(frames, 4) + "data" +
                           LittleEndian(data.size(), 4) + data;
  return "RIFF" + LittleEndian(body.size(), 4) + body;
}

// Blocks of arbitrary compressed bytes; an IMA ADPCM block starts with its predictor and a step
// index that must lie within the step table.
std::string CompressedBlocks(const TBlockLayout& layout, int blocks) {
  std::string bytes;
  for (int block = 0; block < blocks; ++block) {
    for (int i = 0; i < layout.blockAlign; ++i) bytes.push_back(static_cast<char>(i * 37 + block));
    if (layout.formatTag == 0x11) bytes[bytes.size() - layout.blockAlign + 2] = 40;
  }
  return bytes;
}

// Every sample differs from its neighbours and the whole range is used, so a dropped, repeated,
// reordered or converted sample shows.
std::string Int16Samples(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i)
    bytes += LittleEndian(static_cast<std::uint16_t>(i * 7919 + 13), 2);
  return bytes;
}

std::string Float32Samples(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    const float sample = 0.9f * static_cast<float>(std::sin(0.013 * static_cast<double>(i)));
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    bytes += LittleEndian(bits, 4);
  }
  return bytes;
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

size_t OpenFileDescriptorCount() {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Whether a descriptor of this process still refers to the file: the output's device keeps its
// capture file open exactly as long as the device is open.
bool IsOpenHere(const fs::path& path) {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd"))
    if (fs::read_symlink(entry.path(), ignored) == path) return true;
  return false;
}

class SoundDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path home = std::getenv("HOME");
    ASSERT_TRUE(fs::exists(home / ".asoundrc")) << "the test's home must route sound to a file";
    capture_ = home / "captures" / "last.raw";
    folder_ = home / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder_);
    fs::remove(capture_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path WriteFile(const std::string& name, const std::string& bytes) {
    WriteAll(folder_ / name, bytes);
    return folder_ / name;
  }

  fs::path capture_;
  fs::path folder_;
  TScopedRestore stopLifted_ = LiftSoundStopForExitAtEnd();
};

TEST_F(SoundDeviceTest, PlaysExactlyTheFramesOfTheFileToTheDefaultOutput) {
  const std::string mono = Int16Samples(22050);
  const std::string stereo = Int16Samples(std::size_t{2} * 6615);
  const std::string floats = Float32Samples(2000);
  const std::string longer = Int16Samples(8000);
  struct TCase {
    const char* name;
    std::string fileBytes;
    std::string expectedCapture;
  } cases[] = {
      {"16-bit mono at 44.1 kHz", WavFile({1, 1, 44100, 16}, mono), mono},
      {"16-bit stereo at 22.05 kHz", WavFile({1, 2, 22050, 16}, stereo), stereo},
      {"32-bit float mono", WavFile({3, 1, 48000, 32}, floats), floats},
      // A copy cut short still plays what it has.
      {"data shorter than the header says",
       WavFile({1, 1, 44100, 16}, longer, 4 * static_cast<std::uint32_t>(longer.size())), longer},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(capture_);
    const fs::path file = WriteFile("chime in a folder with blanks.wav", test.fileBytes);
    TSoundDevice device;

    ASSERT_NO_THROW(device.Open(file.string()));
    EXPECT_TRUE(device.IsOpen());
    EXPECT_GT(device.DeviceId(), 0);
    device.Play();
    EXPECT_EQ(device.LastError(), 0) << device.ErrorText();
    device.Close();
    EXPECT_EQ(device.LastError(), 0) << device.ErrorText();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.DeviceId(), 0);
    EXPECT_FALSE(IsOpenHere(capture_));

    const std::string captured = FileBytes(capture_);
    EXPECT_EQ(captured.size(), test.expectedCapture.size());
    EXPECT_TRUE(captured == test.expectedCapture) << "the captured bytes differ from the file's";
  }
}

// Every encoding libsndfile reads plays whole, or its play reports a failure: never silence
// reported as success. GSM 6.10 cannot be wound back, so its second play fails visibly.
TEST_F(SoundDeviceTest, CompressedEncodingsPlayEveryFrameOrReportAFailure) {
  struct TCase {
    const char* name;
    TBlockLayout layout;
    int blocks;
    bool playsAgain;
  } cases[] = {
      {"u-law", {7, 8000, 1, 8, 1}, 17000, true},
      {"IMA ADPCM", {0x11, 8000, 256, 4, 505}, 34, true},
      {"GSM 6.10", {0x31, 8000, 65, 0, 320}, 54, false},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(capture_);
    const fs::path file = WriteFile(
        "bell.wav", CompressedWavFile(test.layout, CompressedBlocks(test.layout, test.blocks)));
    const size_t frameBytes = 2 * static_cast<size_t>(test.blocks) * test.layout.framesPerBlock;
    TSoundDevice device;

    ASSERT_NO_THROW(device.Open(file.string()));
    device.Play();
    EXPECT_EQ(device.LastError(), 0) << device.ErrorText();
    EXPECT_EQ(FileBytes(capture_).size(), frameBytes);

    device.Play();
    if (test.playsAgain) {
      EXPECT_EQ(device.LastError(), 0) << device.ErrorText();
      EXPECT_EQ(FileBytes(capture_).size(), 2 * frameBytes);
    } else {
      EXPECT_NE(device.LastError(), 0);
      EXPECT_NE(device.ErrorText().find("wound back"), std::string::npos) << device.ErrorText();
      EXPECT_EQ(FileBytes(capture_).size(), frameBytes);
    }
    device.Close();
    EXPECT_FALSE(device.IsOpen());
  }
}

TEST_F(SoundDeviceTest, PlaysTheWholeFileAgainOnEveryPlay) {
  const std::string samples = Int16Samples(3000);
  const fs::path file = WriteFile("bell.wav", WavFile({}, samples));
  TSoundDevice device;
  device.Open(file.string());
  device.Play();
  device.Play();
  device.Close();
  EXPECT_EQ(device.LastError(), 0) << device.ErrorText();
  EXPECT_TRUE(FileBytes(capture_) == samples + samples);
}

TEST_F(SoundDeviceTest, StartsHandingFramesToTheOutputPromptly) {
  const fs::path file = WriteFile("bell.wav", WavFile({}, Int16Samples(44100)));
  steady_clock::time_point firstWrite{};
  // Times the first write of the real output, passing everything through.
  class TTimedOutput : public TSoundOutput {
   public:
    TTimedOutput(std::unique_ptr<TSoundOutput> output, steady_clock::time_point& firstWrite)
        : output_(std::move(output)), firstWrite_(firstWrite) {}
    int Start() override { return output_->Start(); }
    int Write(const void* frames, long frameCount) override {
      if (firstWrite_ == steady_clock::time_point{}) firstWrite_ = steady_clock::now();
      return output_->Write(frames, frameCount);
    }
    int Drain() override { return output_->Drain(); }
    void Abort() override { output_->Abort(); }
    int Close() override { return output_->Close(); }
    std::string ErrorText(int errorCode) const override { return output_->ErrorText(errorCode); }

   private:
    std::unique_ptr<TSoundOutput> output_;
    steady_clock::time_point& firstWrite_;
  };
  TSoundDevice device(TSoundDevice::kDefaultPlayAllowance, [&](const TSoundFormat& format) {
    return std::make_unique<TTimedOutput>(OpenDefaultSoundOutput(format), firstWrite);
  });
  device.Open(file.string());

  const steady_clock::time_point playCalled = steady_clock::now();
  device.Play();
  ASSERT_EQ(device.LastError(), 0) << device.ErrorText();
  const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(firstWrite - playCalled);
  std::cout << "[ measured ] Play() to first frame handed to the output: " << delay.count()
            << " us\n";
  EXPECT_GE(delay.count(), 0);
  // Generous for a loaded machine; a play that waited for its watchdog or for an initialisation
  // before writing would still exceed it.
  EXPECT_LT(delay, std::chrono::seconds(2));
  device.Close();
}

TEST_F(SoundDeviceTest, FileThatCannotBeOpenedRaisesAndLeavesNothingOpen) {
  const std::string valid = WavFile({}, Int16Samples(1000));
  struct TCase {
    const char* name;
    std::string fileName;
    // Creates the file; nothing for a file that does not exist.
    std::function<void(const fs::path&)> create;
    // The sound configuration the device is opened under; empty for the home's own.
    std::string soundConfiguration = {};
  } cases[] = {
      {"missing", "bell-8.wav", [](const fs::path&) {}},
      {"empty", "empty.wav", [](const fs::path& path) { WriteAll(path, ""); }},
      {"header cut short", "cut.wav",
       [&](const fs::path& path) { WriteAll(path, valid.substr(0, 30)); }},
      {"text renamed to .wav", "notes.wav",
       [](const fs::path& path) { WriteAll(path, "Ring the bells at nine.\nAnd at ten.\n"); }},
      {"a folder", "folder.wav", [](const fs::path& path) { fs::create_directory(path); }},
      {"encoding no decoder knows", "odd.wav",
       [](const fs::path& path) {
         WriteAll(path, WavFile({0x7777, 1, 44100, 16}, Int16Samples(1000)));
       }},
      {"more channels than the output takes", "wide.wav",
       [](const fs::path& path) {
         WriteAll(path, WavFile({1, 3, 8000, 16}, Int16Samples(600)));
       },
       TwoChannelCaptureDevice(capture_)},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path path = folder_ / test.fileName;
    test.create(path);
    std::optional<TSoundConfiguration> configuration;
    if (!test.soundConfiguration.empty())
      configuration.emplace(folder_ / "sound.conf", test.soundConfiguration);
    TSoundDevice device;
    const size_t descriptorsBefore = OpenFileDescriptorCount();

    try {
      device.Open(path.string());
      ADD_FAILURE() << "Open did not raise";
    } catch (const EMediaError& error) {
      EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
      EXPECT_NE(error.ErrorCode(), 0);
    }
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.DeviceId(), 0);
    EXPECT_NE(device.LastError(), 0);
    EXPECT_FALSE(device.ErrorText().empty());
    EXPECT_EQ(OpenFileDescriptorCount(), descriptorsBefore);
    EXPECT_FALSE(IsOpenHere(capture_));
    EXPECT_THROW(device.Play(), EMediaError) << "nothing is open to play";
  }
}

TEST_F(SoundDeviceTest, OpeningAgainClosesTheFileOpenedBefore) {
  const std::string second = Int16Samples(5000);
  const fs::path firstFile = WriteFile("bell-1.wav", WavFile({}, Int16Samples(7000)));
  const fs::path secondFile = WriteFile("bell-2.wav", WavFile({}, second));
  TSoundDevice device;

  device.Open(firstFile.string());
  const int firstId = device.DeviceId();
  const size_t descriptorsWithOneOpen = OpenFileDescriptorCount();
  device.Open(secondFile.string());
  EXPECT_TRUE(device.IsOpen());
  EXPECT_GT(device.DeviceId(), 0);
  EXPECT_NE(device.DeviceId(), firstId);
  EXPECT_EQ(OpenFileDescriptorCount(), descriptorsWithOneOpen);

  device.Play();
  device.Close();
  EXPECT_TRUE(FileBytes(capture_) == second);
  EXPECT_FALSE(IsOpenHere(capture_));
}

// A stand-in output whose start, writes, drain and close fail or hang on cue, and which records
// what was done to it, and whether two threads ever acted on it at once.
struct TFakeOutputScript {
  enum class TStall { Never, UntilAborted, UntilReleased };
  int startError = 0;
  int writeError = 0;
  int drainError = 0;
  int firstCloseError = 0;
  TStall stall = TStall::Never;
  TStall drainStall = TStall::Never;
  // How long each write takes, as a device that plays in real time.
  milliseconds writeDelay{0};

  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  bool aborted = false;
  std::atomic<long> framesWritten{0};
  std::atomic<int> writes{0};
  std::atomic<int> drains{0};
  std::atomic<int> aborts{0};
  std::atomic<int> closes{0};
  std::atomic<int> callsInside{0};
  std::atomic<int> overlappingCalls{0};
  std::thread::id closedOn;

  void Release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  void Stall(TStall how) {
    std::unique_lock lock(mutex);
    if (how == TStall::UntilAborted) changed.wait(lock, [this] { return aborted; });
    if (how == TStall::UntilReleased) changed.wait(lock, [this] { return released; });
  }
};

// Counts a call that begins while another is still inside the output.
class TCallInside {
 public:
  explicit TCallInside(TFakeOutputScript& script) : script_(script) {
    if (script_.callsInside.fetch_add(1) != 0) ++script_.overlappingCalls;
  }
  ~TCallInside() { --script_.callsInside; }
  TCallInside(const TCallInside&) = delete;
  TCallInside& operator=(const TCallInside&) = delete;

 private:
  TFakeOutputScript& script_;
};

class TFakeOutput : public TSoundOutput {
 public:
  explicit TFakeOutput(TFakeOutputScript& script) : script_(script) {}
  int Start() override {
    const TCallInside inside(script_);
    std::lock_guard lock(script_.mutex);
    script_.aborted = false;
    return script_.startError;
  }
  int Write(const void*, long frameCount) override {
    const TCallInside inside(script_);
    ++script_.writes;
    std::this_thread::sleep_for(script_.writeDelay);
    script_.Stall(script_.stall);
    if (script_.writeError != 0) return script_.writeError;
    script_.framesWritten += frameCount;
    return 0;
  }
  int Drain() override {
    const TCallInside inside(script_);
    ++script_.drains;
    script_.Stall(script_.drainStall);
    return script_.drainError;
  }
  void Abort() override {
    const TCallInside inside(script_);
    ++script_.aborts;
    std::lock_guard lock(script_.mutex);
    script_.aborted = true;
    script_.changed.notify_all();
  }
  int Close() override {
    const TCallInside inside(script_);
    script_.closedOn = std::this_thread::get_id();
    return ++script_.closes == 1 ? script_.firstCloseError : 0;
  }
  std::string ErrorText(int errorCode) const override {
    return "stand-in failure " + std::to_string(errorCode);
  }

 private:
  TFakeOutputScript& script_;
};

TSoundOutputFactory FakeOutputs(const std::vector<TFakeOutputScript*>& scripts) {
  auto next = std::make_shared<size_t>(0);
  return [scripts, next](const TSoundFormat&) -> std::unique_ptr<TSoundOutput> {
    return std::make_unique<TFakeOutput>(*scripts.at((*next)++));
  };
}

TEST_F(SoundDeviceTest, PlayKeepsAFailureAsAnErrorCodeAndDrainsOnlyWhatPlayedWell) {
  const fs::path file = WriteFile("bell.wav", WavFile({}, Int16Samples(10000)));
  struct TCase {
    const char* name;
    int startError, writeError, drainError;
    int expectedError;
    long expectedFrames;
    int expectedDrains, expectedAborts;
  } cases[] = {
      {"plays out", 0, 0, 0, 0, 10000, 1, 0},
      {"start fails", -9001, 0, 0, -9001, 0, 0, 0},
      {"write fails", 0, -9002, 0, -9002, 0, 0, 1},
      {"drain fails", 0, 0, -9003, -9003, 10000, 1, 0},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    TFakeOutputScript script;
    script.startError = test.startError;
    script.writeError = test.writeError;
    script.drainError = test.drainError;
    TSoundDevice device(TSoundDevice::kDefaultPlayAllowance, FakeOutputs({&script}));
    device.Open(file.string());

    ASSERT_NO_THROW(device.Play());
    EXPECT_EQ(device.LastError(), test.expectedError);
    if (test.expectedError != 0) {
      EXPECT_EQ(device.ErrorText(), "stand-in failure " + std::to_string(test.expectedError));
    }
    EXPECT_EQ(script.framesWritten, test.expectedFrames);
    EXPECT_EQ(script.drains, test.expectedDrains);
    EXPECT_EQ(script.aborts, test.expectedAborts);
    EXPECT_TRUE(device.IsOpen());
    device.Close();
    EXPECT_FALSE(device.IsOpen());
  }
}

TEST_F(SoundDeviceTest, FailedCloseLeavesTheDeviceOpenUntilTheNextOpenClosesIt) {
  const fs::path file = WriteFile("bell.wav", WavFile({}, Int16Samples(1000)));
  TFakeOutputScript first;
  TFakeOutputScript second;
  first.firstCloseError = -9004;
  TSoundDevice device(TSoundDevice::kDefaultPlayAllowance, FakeOutputs({&first, &second}));
  device.Open(file.string());
  const int firstId = device.DeviceId();

  ASSERT_NO_THROW(device.Close());
  EXPECT_EQ(device.LastError(), -9004);
  EXPECT_TRUE(device.IsOpen());
  EXPECT_EQ(device.DeviceId(), firstId);

  device.Open(file.string());
  EXPECT_EQ(first.closes, 2);
  EXPECT_EQ(device.LastError(), 0);
  EXPECT_TRUE(device.IsOpen());
  EXPECT_NE(device.DeviceId(), firstId);
}

// Closes the device again and again, as a later chime would, until done() holds or a generous
// deadline has passed: a worker it waits for may still be on its way out.
template <typename Done>
void CloseUntil(TSoundDevice& device, Done done) {
  const steady_clock::time_point deadline = steady_clock::now() + std::chrono::seconds(30);
  while (!done() && steady_clock::now() < deadline) {
    device.Close();
    std::this_thread::sleep_for(milliseconds(5));
  }
}

TEST_F(SoundDeviceTest, WatchdogOnlyAsksTheWorkerToStopAndTheWorkerAbortsTheOutputOnce) {
  // A tenth of a second of sound, so the watchdog fires at about 0.1 s + allowance.
  const fs::path file = WriteFile("bell.wav", WavFile({}, Int16Samples(4410)));
  const milliseconds allowance(100);
  TFakeOutputScript script;
  script.stall = TFakeOutputScript::TStall::UntilReleased;
  TSoundDevice device(allowance, FakeOutputs({&script}));
  device.SetAbortGrace(milliseconds(100));
  device.Open(file.string());

  const steady_clock::time_point start = steady_clock::now();
  ASSERT_NO_THROW(device.Play());
  EXPECT_GE(steady_clock::now() - start, milliseconds(100) + allowance);
  EXPECT_EQ(device.LastError(), TSoundDevice::kErrorPlayTimedOut);
  EXPECT_FALSE(device.ErrorText().empty());
  EXPECT_EQ(script.aborts, 0) << "the watchdog acted on the output under the worker's write";

  // Once the write returns, the worker sees the request, stops the output itself and does not
  // drain it; only then is the output closed.
  script.Release();
  CloseUntil(device, [&] { return !device.IsOpen(); });
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.LastError(), 0) << device.ErrorText();
  EXPECT_EQ(script.aborts, 1);
  EXPECT_EQ(script.drains, 0);
  EXPECT_EQ(script.closes, 1);
  EXPECT_EQ(script.overlappingCalls, 0);
}

TEST_F(SoundDeviceTest, PlayThatFinishesAfterTheWatchdogFiredReportsItsOwnResult) {
  const fs::path file = WriteFile("bell.wav", WavFile({}, Int16Samples(4410)));
  struct TCase {
    const char* name;
    int drainError;
  } cases[] = {{"the drain succeeds", 0}, {"the drain fails", -9003}};
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    TFakeOutputScript script;
    script.drainStall = TFakeOutputScript::TStall::UntilReleased;
    script.drainError = test.drainError;
    TSoundDevice device(milliseconds(100), FakeOutputs({&script}));
    // The drain ends long after the watchdog fired at about 0.2 s, and well within the grace.
    device.SetAbortGrace(std::chrono::seconds(60));
    device.Open(file.string());
    std::thread releaser([&script] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      script.Release();
    });

    device.Play();
    releaser.join();
    EXPECT_EQ(device.LastError(), test.drainError) << device.ErrorText();
    EXPECT_EQ(script.framesWritten, 4410);
    EXPECT_EQ(script.drains, 1);
    EXPECT_EQ(script.aborts, 0) << "the drain was aborted under the worker";
    EXPECT_EQ(script.overlappingCalls, 0);
    device.Close();
    EXPECT_FALSE(device.IsOpen());
  }
}

TEST_F(SoundDeviceTest, OpenThatHangsFailsInTimeAndWhatItOpensIsClosedOnceItReturns) {
  const std::string samples = Int16Samples(1000);
  const fs::path file = WriteFile("bell.wav", WavFile({}, samples));
  TFakeOutputScript hung;
  TFakeOutputScript next;
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int opens = 0;
  // The first output opens only when released, as an initialisation that hangs.
  TSoundOutputFactory factory = [&](const TSoundFormat&) -> std::unique_ptr<TSoundOutput> {
    std::unique_lock lock(mutex);
    if (opens++ > 0) return std::make_unique<TFakeOutput>(next);
    changed.wait(lock, [&] { return released; });
    return std::make_unique<TFakeOutput>(hung);
  };
  const auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  TSoundDevice device(TSoundDevice::kDefaultPlayAllowance, factory);
  device.SetOpenAllowance(milliseconds(100));

  std::future<void> opening = std::async(std::launch::async, [&] { device.Open(file.string()); });
  if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "Open still waits for an output that does not open";
    release();
  }
  try {
    opening.get();
    ADD_FAILURE() << "Open did not raise";
  } catch (const EMediaError& error) {
    EXPECT_EQ(error.ErrorCode(), TSoundDevice::kErrorOpenTimedOut);
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.LastError(), TSoundDevice::kErrorOpenTimedOut);

  // The next open does not wait for the hung one.
  device.Open(file.string());
  EXPECT_TRUE(device.IsOpen());
  device.Play();
  EXPECT_EQ(device.LastError(), 0) << device.ErrorText();
  EXPECT_EQ(next.framesWritten, 1000);

  // The late output is closed on the device's thread, never used for a play.
  release();
  CloseUntil(device, [&] { return hung.closes > 0; });
  EXPECT_EQ(hung.closes, 1);
  EXPECT_EQ(hung.closedOn, std::this_thread::get_id());
  EXPECT_EQ(hung.writes, 0);
}

TEST_F(SoundDeviceTest, WriteThatIgnoresTheAbortIsLeftBehindAndClosedOnceItReturns) {
  const fs::path file = WriteFile("bell.wav", WavFile({}, Int16Samples(4410)));
  const milliseconds allowance(200);
  TFakeOutputScript stuck;
  TFakeOutputScript next;
  stuck.stall = TFakeOutputScript::TStall::UntilReleased;
  TSoundDevice device(allowance, FakeOutputs({&stuck, &next}));
  device.SetAbortGrace(milliseconds(100));
  device.Open(file.string());

  const steady_clock::time_point start = steady_clock::now();
  device.Play();
  // The play gives up on the write rather than waiting for it.
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(device.LastError(), TSoundDevice::kErrorPlayTimedOut);

  // Nothing is closed or started under the hanging write.
  device.Close();
  EXPECT_NE(device.LastError(), 0);
  EXPECT_TRUE(device.IsOpen());
  device.Play();
  EXPECT_EQ(device.LastError(), TSoundDevice::kErrorStillPlaying);
  EXPECT_EQ(stuck.writes, 1);
  EXPECT_EQ(stuck.closes, 0);

  // The next file opens on a new output all the same.
  device.Open(file.string());
  EXPECT_TRUE(device.IsOpen());
  EXPECT_EQ(device.LastError(), 0);
  device.Play();
  EXPECT_EQ(device.LastError(), 0) << device.ErrorText();
  EXPECT_EQ(next.framesWritten, 4410);

  // Once the write returns, the old output is closed on the device's own thread.
  stuck.Release();
  CloseUntil(device, [&] { return stuck.closes > 0; });
  EXPECT_EQ(stuck.closes, 1);
  EXPECT_EQ(stuck.closedOn, std::this_thread::get_id());
  EXPECT_EQ(next.closes, 1);
  EXPECT_EQ(stuck.overlappingCalls, 0);
}

// Waits, up to a generous deadline, for done() to hold.
template <typename Done>
bool WaitUntil(Done done) {
  const steady_clock::time_point deadline = steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

// The program's end cuts a long chime as the watchdog would, rather than waiting for its end.
TEST_F(SoundDeviceTest, StopForExitCutsAPlayAtOnceAndTheOutputIsDroppedNotDrained) {
  // Two minutes of sound at 8 kHz, written in real time: 235 writes of 20 ms.
  const long frames = 120L * 8000;
  const fs::path file = WriteFile("long.wav", WavFile({1, 1, 8000, 16}, Int16Samples(frames)));
  TFakeOutputScript script;
  script.writeDelay = milliseconds(20);
  TSoundDevice device(TSoundDevice::kDefaultPlayAllowance, FakeOutputs({&script}));
  device.Open(file.string());
  std::thread stopper([&script] {
    if (WaitUntil([&script] { return script.writes > 0; })) RequestSoundStopForExit();
  });

  device.Play();
  stopper.join();
  EXPECT_EQ(device.LastError(), TSoundDevice::kErrorStoppedForExit);
  EXPECT_FALSE(device.ErrorText().empty());
  EXPECT_LT(script.framesWritten, frames / 2);
  EXPECT_EQ(script.aborts, 1);
  EXPECT_EQ(script.drains, 0);
  EXPECT_EQ(script.overlappingCalls, 0);
  device.Close();
  EXPECT_EQ(device.LastError(), 0) << device.ErrorText();
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(script.closes, 1);
}

// What the waiting thread's event loop would do goes on while a chime plays, on that thread; a
// duty that finds the program ending (its display gone) cuts the chime as the end itself does.
std::atomic<int> dutiesDone{0};
std::atomic<bool> dutyOffTheWaitingThread{false};
std::thread::id waitingThread;

void CountingDuty() noexcept {
  if (std::this_thread::get_id() != waitingThread) dutyOffTheWaitingThread = true;
  if (++dutiesDone == 5) RequestSoundStopForExit();
}

TEST_F(SoundDeviceTest, APlaysWaitDoesTheWaitDutyOnItsThreadAndTheDutyCanCutIt) {
  const long frames = 120L * 8000;  // 235 writes of 20 ms: about 5 s if nothing cuts it
  const fs::path file = WriteFile("long.wav", WavFile({1, 1, 8000, 16}, Int16Samples(frames)));
  TFakeOutputScript script;
  script.writeDelay = milliseconds(20);
  TSoundDevice device(TSoundDevice::kDefaultPlayAllowance, FakeOutputs({&script}));
  device.Open(file.string());
  waitingThread = std::this_thread::get_id();
  dutiesDone = 0;
  SetSoundWaitDuty(&CountingDuty);
  device.Play();
  SetSoundWaitDuty(nullptr);
  EXPECT_EQ(dutiesDone, 5) << "the duty runs until it asks for the stop, and not after it";
  EXPECT_FALSE(dutyOffTheWaitingThread);
  EXPECT_EQ(device.LastError(), TSoundDevice::kErrorStoppedForExit);
  EXPECT_LT(script.framesWritten, frames / 2);
  EXPECT_EQ(script.drains, 0);
  device.Close();
}

TEST_F(SoundDeviceTest, StopForExitGivesUpAnOpenThatHangsAndClosesItsOutputOnceItReturns) {
  const fs::path file = WriteFile("bell.wav", WavFile({}, Int16Samples(1000)));
  TFakeOutputScript hung;
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  TSoundOutputFactory factory = [&](const TSoundFormat&) -> std::unique_ptr<TSoundOutput> {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return std::make_unique<TFakeOutput>(hung);
  };
  TSoundDevice device(TSoundDevice::kDefaultPlayAllowance, factory);
  // Far longer than the test may take: only the stop can end the wait.
  device.SetOpenAllowance(std::chrono::hours(1));
  std::thread stopper([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered; });
    RequestSoundStopForExit();
  });

  std::future<void> opening = std::async(std::launch::async, [&] { device.Open(file.string()); });
  const bool returned = opening.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  stopper.join();
  ASSERT_TRUE(returned) << "Open still waits for an output that does not open";
  try {
    opening.get();
    ADD_FAILURE() << "Open did not raise";
  } catch (const EMediaError& error) {
    EXPECT_EQ(error.ErrorCode(), TSoundDevice::kErrorStoppedForExit);
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
  EXPECT_FALSE(device.IsOpen());

  CloseUntil(device, [&] { return hung.closes > 0; });
  EXPECT_EQ(hung.closes, 1);
  EXPECT_EQ(hung.writes, 0);
}

}  // namespace
}  // namespace chorvane
