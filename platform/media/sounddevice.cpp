#include "platform/media/sounddevice.h"

#include "platform/media/soundlibraries.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <vector>

namespace chorvane {

struct TSoundFile {
  SNDFILE* handle = nullptr;
  SF_INFO info{};

  TSoundFile() = default;
  TSoundFile(const TSoundFile&) = delete;
  TSoundFile& operator=(const TSoundFile&) = delete;
  ~TSoundFile() {
    if (handle != nullptr) SndFile().close(handle);
  }
  int Close() {
    const int error = handle != nullptr ? SndFile().close(handle) : 0;
    handle = nullptr;
    return error;
  }
};

// What a play and its watchdog share. The worker may outlive the Play call that started it.
struct TPlayRun {
  std::mutex mutex;
  std::condition_variable finishedSignal;
  bool finished = false;
  std::atomic<bool> abortRequested{false};
  int errorCode = 0;
  std::string errorText;

  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return finishedSignal.wait_for(lock, timeout, [this] { return finished; });
  }
  bool Finished() {
    std::lock_guard lock(mutex);
    return finished;
  }
  // False when the writer finished in the meantime, so a play that made it is not called late.
  bool RequestAbort() {
    std::lock_guard lock(mutex);
    if (finished) return false;
    abortRequested = true;
    return true;
  }
  void Finish(int code, const std::string& text) {
    {
      std::lock_guard lock(mutex);
      errorCode = code;
      errorText = text;
      finished = true;
    }
    finishedSignal.notify_all();
  }
};

namespace {

constexpr long kFramesPerWrite = 4096;

std::string PortAudioErrorText(PaError error) {
  std::string text = PortAudio().GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* hostError = PortAudio().GetLastHostErrorInfo();
    if (hostError != nullptr && hostError->errorText != nullptr && *hostError->errorText != '\0')
      text += std::string(": ") + hostError->errorText;
  }
  return text;
}

// PortAudio opens every ALSA device it knows of while it initialises, and ALSA reports each one
// that is absent on stderr; those reports say nothing about the device that is played to.
class TQuietAlsaProbe {
 public:
  TQuietAlsaProbe() : previous_(*Alsa().lib_error) { Alsa().lib_error_set_handler(IgnoreReport); }
  ~TQuietAlsaProbe() { Alsa().lib_error_set_handler(previous_); }
  TQuietAlsaProbe(const TQuietAlsaProbe&) = delete;
  TQuietAlsaProbe& operator=(const TQuietAlsaProbe&) = delete;

 private:
  static void IgnoreReport(const char*, int, const char*, int, const char*, ...) {}
  snd_lib_error_handler_t previous_;
};

// PortAudio's initialisation probes every host and device and takes a good part of a second,
// while opening a stream afterwards takes a millisecond. Initialisation is counted, so one
// initialisation kept for the whole process makes every later output open at once. Every call
// that initialises or terminates goes through this one lock: PortAudio's are not thread-safe.
class TPortAudioHost {
 public:
  static TPortAudioHost& Instance() {
    static TPortAudioHost host;
    return host;
  }

  ~TPortAudioHost() {
    if (warmer_.joinable()) warmer_.join();
  }

  std::mutex& Lifecycle() { return lifecycle_; }

  // Starts keeping PortAudio initialised, in the background.
  void KeepReady() {
    std::lock_guard lock(lifecycle_);
    wanted_ = true;
    if (kept_ || warmer_.joinable()) return;
    warmer_ = std::thread([this] {
      std::lock_guard warming(lifecycle_);
      KeepLocked();
    });
  }

  // After an output failed to open: lets go of the kept initialisation so that the next
  // initialisation looks at the devices afresh. Answers whether there was one to let go of.
  bool Forget() {
    std::lock_guard lock(lifecycle_);
    if (!kept_) return false;
    PortAudio().Terminate();
    kept_ = false;
    return true;
  }

  // After an output opened: keeps the initialisation again if that is wanted.
  void KeepIfWanted() {
    std::lock_guard lock(lifecycle_);
    if (wanted_) KeepLocked();
  }

 private:
  void KeepLocked() {
    if (kept_) return;
    try {
      TQuietAlsaProbe quiet;
      kept_ = PortAudio().Initialize() == paNoError;
    } catch (const EMediaError&) {
      // Without the library there is nothing to keep ready; opening a sound will say why.
    }
  }

  std::mutex lifecycle_;
  std::thread warmer_;
  bool wanted_ = false;
  bool kept_ = false;
};

class TPortAudioOutput final : public TSoundOutput {
 public:
  static std::unique_ptr<TSoundOutput> Open(const TSoundFormat& format) {
    std::unique_ptr<TPortAudioOutput> output(new TPortAudioOutput());
    PaError error;
    {
      std::lock_guard lock(TPortAudioHost::Instance().Lifecycle());
      TQuietAlsaProbe quiet;
      error = PortAudio().Initialize();
    }
    if (error != paNoError) throw EMediaError(PortAudioErrorText(error), error);
    // From here on the output's destructor balances the initialisation.
    output->initialised_ = true;

    const PaDeviceIndex device = PortAudio().GetDefaultOutputDevice();
    if (device == paNoDevice)
      throw EMediaError("There is no default sound output device", paDeviceUnavailable);
    const PaDeviceInfo* deviceInfo = PortAudio().GetDeviceInfo(device);
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = format.channels;
    parameters.sampleFormat = format.sampleFormat == TSampleFormat::Int16 ? paInt16 : paFloat32;
    // The high latency gives the largest buffer: a chime must not stutter, and nothing waits
    // for its first sound to the millisecond.
    parameters.suggestedLatency = deviceInfo != nullptr ? deviceInfo->defaultHighOutputLatency : 0;
    error = PortAudio().OpenStream(&output->stream_, nullptr, &parameters, format.sampleRate,
                                   paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
    if (error != paNoError) {
      output->stream_ = nullptr;
      throw EMediaError(PortAudioErrorText(error), error);
    }
    return output;
  }

  ~TPortAudioOutput() override { Close(); }

  int Start() override { return PortAudio().StartStream(stream_); }

  int Write(const void* frames, long frameCount) override {
    const PaError error = PortAudio().WriteStream(stream_, frames, frameCount);
    // An underflow only says that the device ran dry before these frames; they were written.
    return error == paOutputUnderflowed ? paNoError : error;
  }

  // Stopping, unlike aborting or closing, lets the frames still queued play out first.
  int Drain() override { return PortAudio().StopStream(stream_); }

  void Abort() override { PortAudio().AbortStream(stream_); }

  int Close() override {
    PaError error = paNoError;
    if (stream_ != nullptr) {
      error = PortAudio().CloseStream(stream_);
      // PortAudio forgets the stream even when closing it fails, so it is never closed twice.
      stream_ = nullptr;
    }
    if (initialised_) {
      std::lock_guard lock(TPortAudioHost::Instance().Lifecycle());
      const PaError terminateError = PortAudio().Terminate();
      if (error == paNoError) error = terminateError;
      initialised_ = false;
    }
    return error;
  }

  std::string ErrorText(int errorCode) const override { return PortAudioErrorText(errorCode); }

 private:
  TPortAudioOutput() = default;

  PaStream* stream_ = nullptr;
  bool initialised_ = false;
};

TSampleFormat SampleFormatOf(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
      return TSampleFormat::Int16;
    default:
      return TSampleFormat::Float32;
  }
}

std::chrono::milliseconds LengthOf(const SF_INFO& info) {
  if (info.samplerate <= 0) return std::chrono::milliseconds(0);
  // A file of more than a day is as good as endless for a watchdog.
  const std::int64_t maxFrames = std::int64_t{86400} * info.samplerate;
  const std::int64_t frames = std::clamp<std::int64_t>(info.frames, 0, maxFrames);
  return std::chrono::milliseconds((frames * 1000 + info.samplerate - 1) / info.samplerate);
}

int NextDeviceId() {
  static std::atomic<unsigned> opened{0};
  return static_cast<int>(opened.fetch_add(1) % 0x7FFF) + 1;
}

struct TPlayResult {
  int errorCode = 0;
  std::string errorText;
};

template <typename Sample>
TPlayResult WriteEveryFrame(TSoundOutput& output, TSoundFile& file, TPlayRun& run) {
  std::vector<Sample> buffer(static_cast<size_t>(kFramesPerWrite) * file.info.channels);
  if (SndFile().seek(file.handle, 0, SEEK_SET) < 0)
    return {SndFile().error(file.handle), SndFile().strerror(file.handle)};
  if (const int error = output.Start(); error != 0) return {error, output.ErrorText(error)};

  TPlayResult result;
  while (!run.abortRequested) {
    sf_count_t frames;
    if constexpr (std::is_same_v<Sample, short>)
      frames = SndFile().readf_short(file.handle, buffer.data(), kFramesPerWrite);
    else
      frames = SndFile().readf_float(file.handle, buffer.data(), kFramesPerWrite);
    if (frames <= 0) {
      if (const int error = SndFile().error(file.handle); error != SF_ERR_NO_ERROR)
        result = {error, SndFile().strerror(file.handle)};
      break;
    }
    if (const int error = output.Write(buffer.data(), static_cast<long>(frames)); error != 0) {
      result = {error, output.ErrorText(error)};
      break;
    }
  }
  if (result.errorCode != 0 || run.abortRequested) {
    // Leaves the output stopped, so that the next play can start it again.
    output.Abort();
    return result;
  }
  if (const int error = output.Drain(); error != 0) return {error, output.ErrorText(error)};
  return result;
}

void PlayOnWorker(TSoundOutput& output, TSoundFile& file, TPlayRun& run) {
  TPlayResult result;
  try {
    result = SampleFormatOf(file.info) == TSampleFormat::Int16
                 ? WriteEveryFrame<short>(output, file, run)
                 : WriteEveryFrame<float>(output, file, run);
  } catch (const std::exception& error) {
    result = {TSoundDevice::kErrorNoResources, error.what()};
  }
  run.Finish(result.errorCode, result.errorText);
}

std::string Quoted(const std::string& fileName) {
  return "\"" + fileName + "\"";
}

}  // namespace

std::unique_ptr<TSoundOutput> OpenDefaultSoundOutput(const TSoundFormat& format) {
  TPortAudioHost& host = TPortAudioHost::Instance();
  std::unique_ptr<TSoundOutput> output;
  try {
    output = TPortAudioOutput::Open(format);
  } catch (const EMediaError&) {
    // A kept initialisation knows the devices as they were; a device may have come or gone
    // since. Look again once before giving up.
    if (!host.Forget()) throw;
    output = TPortAudioOutput::Open(format);
  }
  host.KeepIfWanted();
  return output;
}

void KeepDefaultSoundOutputReady() {
  TPortAudioHost::Instance().KeepReady();
}

TSoundDevice::TSoundDevice(std::chrono::milliseconds playAllowance,
                           TSoundOutputFactory outputFactory)
    : playAllowance_(playAllowance), outputFactory_(std::move(outputFactory)) {}

TSoundDevice::~TSoundDevice() {
  Close();
  if (isOpen_ && stuckRun_ != nullptr) LeaveStuckPlayBehind();
  ReapStuckPlays();
  // Writes that still hang keep what they write to and read from for the rest of the process:
  // freeing it under them would be worse than holding it.
  for (TStuckPlay& stuck : leftBehind_) {
    stuck.worker.detach();
    static_cast<void>(stuck.output.release());
    static_cast<void>(stuck.file.release());
  }
}

void TSoundDevice::Open(const std::string& fileName) {
  if (isOpen_) Close();
  if (isOpen_) {
    // The old device cannot be closed: it is given up rather than blocking every later open.
    if (PlayIsStuck()) {
      LeaveStuckPlayBehind();
    } else {
      output_.reset();
      file_.reset();
    }
    isOpen_ = false;
    deviceId_ = 0;
  }

  auto file = std::make_unique<TSoundFile>();
  file->handle = SndFile().open(fileName.c_str(), SFM_READ, &file->info);
  if (file->handle == nullptr) {
    const int error = SndFile().error(nullptr);
    const std::string text = SndFile().strerror(nullptr);
    SetError(error, text);
    throw EMediaError("Cannot open the sound file " + Quoted(fileName) + ": " + text, error);
  }

  const TSoundFormat format{file->info.samplerate, file->info.channels, SampleFormatOf(file->info)};
  std::unique_ptr<TSoundOutput> output;
  try {
    output = outputFactory_(format);
  } catch (const EMediaError& error) {
    SetError(error.ErrorCode(), error.what());
    throw EMediaError(
        "Cannot open a sound output for the file " + Quoted(fileName) + ": " + error.what(),
        error.ErrorCode());
  }
  if (output == nullptr) {
    SetError(kErrorNoResources, "No sound output was given");
    throw EMediaError("Cannot open a sound output for the file " + Quoted(fileName),
                      kErrorNoResources);
  }

  file_ = std::move(file);
  output_ = std::move(output);
  isOpen_ = true;
  deviceId_ = NextDeviceId();
  ClearError();
}

void TSoundDevice::Play() {
  if (!isOpen_) throw EMediaError("No sound file is open to play");
  ReapStuckPlays();
  if (PlayIsStuck()) {
    SetError(kErrorStillPlaying, "The previous play is still writing to the sound output");
    return;
  }
  if (output_ == nullptr || file_ == nullptr) {
    SetError(kErrorHalfClosed, "The sound device was left half closed and must be opened again");
    return;
  }

  auto run = std::make_shared<TPlayRun>();
  std::thread worker;
  try {
    worker = std::thread(
        [run, output = output_.get(), file = file_.get()] { PlayOnWorker(*output, *file, *run); });
  } catch (const std::system_error& error) {
    SetError(kErrorNoResources, error.what());
    return;
  }

  bool finished = run->WaitFor(LengthOf(file_->info) + playAllowance_);
  bool timedOut = false;
  if (!finished && run->RequestAbort()) {
    timedOut = true;
    output_->Abort();
    finished = run->WaitFor(kAbortGrace);
  }
  const std::string timedOutText = "The sound did not finish playing in time and was stopped";
  if (!finished) {
    stuckRun_ = run;
    stuckWorker_ = std::move(worker);
    SetError(kErrorPlayTimedOut, timedOutText);
    return;
  }
  worker.join();
  if (timedOut)
    SetError(kErrorPlayTimedOut, timedOutText);
  else
    SetError(run->errorCode, run->errorText);
}

void TSoundDevice::Close() {
  ReapStuckPlays();
  if (!isOpen_) return;
  if (PlayIsStuck()) {
    SetError(kErrorStillPlaying, "The sound output cannot be closed while a write hangs in it");
    return;
  }
  if (output_ != nullptr) {
    if (const int error = output_->Close(); error != 0) {
      SetError(error, output_->ErrorText(error));
      return;
    }
    output_.reset();
  }
  if (file_ != nullptr) {
    const int error = file_->Close();
    file_.reset();
    if (error != 0) {
      SetError(error, SndFile().error_number(error));
      return;
    }
  }
  isOpen_ = false;
  deviceId_ = 0;
  ClearError();
}

void TSoundDevice::SetError(int errorCode, const std::string& errorText) {
  lastError_ = errorCode;
  errorText_ = errorText;
}

bool TSoundDevice::PlayIsStuck() {
  if (stuckRun_ == nullptr) return false;
  if (!stuckRun_->Finished()) return true;
  stuckWorker_.join();
  stuckRun_.reset();
  return false;
}

void TSoundDevice::LeaveStuckPlayBehind() {
  leftBehind_.push_back(TStuckPlay{std::move(stuckRun_), std::move(stuckWorker_),
                                   std::move(output_), std::move(file_)});
  stuckRun_.reset();
}

void TSoundDevice::ReapStuckPlays() {
  std::erase_if(leftBehind_, [](TStuckPlay& stuck) {
    if (!stuck.run->Finished()) return false;
    stuck.worker.join();
    if (stuck.output != nullptr) stuck.output->Close();
    return true;
  });
}

}  // namespace chorvane
