#include "platform/media/portaudiooutput.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/media/mediaerror.h"
#include "platform/media/portaudiohost.h"

namespace chorvane {

namespace {

// How often a drain looks how full the buffer still is: a small part of a buffer's time.
constexpr std::chrono::milliseconds kDrainPollInterval{2};
// A buffer that has not half emptied in twice its own time and this belongs to a stalled
// device; what it holds is then waited out once. Generous, for a loaded machine.
constexpr std::chrono::milliseconds kDrainSlack{500};
constexpr double kMinimumLatencySeconds = 0.5;

}  // namespace

std::string PortAudioErrorText(PaError error) {
  std::string text = PortAudio().GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* hostError = PortAudio().GetLastHostErrorInfo();
    if (hostError != nullptr && hostError->errorText != nullptr && *hostError->errorText != '\0')
      text += std::string(": ") + hostError->errorText;
  }
  return text;
}

std::unique_ptr<TSoundOutput> TPortAudioOutput::Open(const TSoundFormat& format) {
  std::unique_ptr<TPortAudioOutput> output(new TPortAudioOutput());
  PaError error = TPortAudioHost::Instance().Initialize();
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
  // A chime must not stutter on a busy machine, and nothing waits for its first sound to the
  // millisecond: at least half a second of buffer, as aplay keeps, even where the device's own
  // high latency is a few tens of milliseconds.
  const double highLatency = deviceInfo != nullptr ? deviceInfo->defaultHighOutputLatency : 0;
  parameters.suggestedLatency = std::max(highLatency, kMinimumLatencySeconds);
  error = PortAudio().OpenStream(&output->stream_, nullptr, &parameters, format.sampleRate,
                                 paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
  if (error != paNoError) {
    output->stream_ = nullptr;
    throw EMediaError(PortAudioErrorText(error), error);
  }
  output->sampleRate_ = format.sampleRate;
  return output;
}

TPortAudioOutput::~TPortAudioOutput() {
  Close();
}

int TPortAudioOutput::Start() {
  const PaError error = PortAudio().StartStream(stream_);
  if (error != paNoError) return error;
  // Nothing is written yet, so all of the buffer is free.
  bufferFrames_ = std::max(0L, PortAudio().GetStreamWriteAvailable(stream_));
  return paNoError;
}

int TPortAudioOutput::Write(const void* frames, long frameCount) {
  const PaError error = PortAudio().WriteStream(stream_, frames, frameCount);
  // An underflow only says that the device ran dry before these frames; they were written.
  return error == paOutputUnderflowed ? paNoError : error;
}

// PortAudio's ALSA host drops the frames still queued when it stops a blocking stream, so the
// stream is stopped only once they have played.
int TPortAudioOutput::Drain() {
  WaitUntilPlayedOut();
  return PortAudio().StopStream(stream_);
}

void TPortAudioOutput::WaitUntilPlayedOut() {
  using std::chrono::steady_clock;
  if (bufferFrames_ <= 0 || sampleRate_ <= 0) return;
  const auto timeOf = [this](long frames) {
    return std::chrono::duration_cast<steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / sampleRate_));
  };
  // The buffer is watched only until half of it is free: a host asked about a buffer that has
  // run dry reports an underrun on stderr. The rest is waited out.
  long queued = bufferFrames_;
  const auto giveUp = steady_clock::now() + 2 * timeOf(bufferFrames_) + kDrainSlack;
  while (steady_clock::now() < giveUp) {
    const long freeFrames = PortAudio().GetStreamWriteAvailable(stream_);
    if (freeFrames < 0) break;
    queued = std::max(0L, bufferFrames_ - freeFrames);
    if (queued <= bufferFrames_ / 2) break;
    std::this_thread::sleep_for(kDrainPollInterval);
  }
  // A sound server behind ALSA (PulseAudio through ALSA's pulse plugin) takes frames up to one
  // buffer ahead of playing them, and stopping the stream discards those too.
  std::this_thread::sleep_until(steady_clock::now() + timeOf(queued) + timeOf(bufferFrames_));
}

void TPortAudioOutput::Abort() {
  PortAudio().AbortStream(stream_);
}

int TPortAudioOutput::Close() {
  PaError error = paNoError;
  if (stream_ != nullptr) {
    error = PortAudio().CloseStream(stream_);
    // PortAudio forgets the stream even when closing it fails, so it is never closed twice.
    stream_ = nullptr;
  }
  if (initialised_) {
    const PaError terminateError = TPortAudioHost::Instance().Terminate();
    if (error == paNoError) error = terminateError;
    initialised_ = false;
  }
  return error;
}

std::string TPortAudioOutput::ErrorText(int errorCode) const {
  return PortAudioErrorText(errorCode);
}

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

}  // namespace chorvane
