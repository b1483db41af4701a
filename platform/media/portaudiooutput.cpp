#include "platform/media/portaudiooutput.h"

#include "platform/media/mediaerror.h"
#include "platform/media/portaudiohost.h"

namespace chorvane {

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

TPortAudioOutput::~TPortAudioOutput() {
  Close();
}

int TPortAudioOutput::Start() {
  return PortAudio().StartStream(stream_);
}

int TPortAudioOutput::Write(const void* frames, long frameCount) {
  const PaError error = PortAudio().WriteStream(stream_, frames, frameCount);
  // An underflow only says that the device ran dry before these frames; they were written.
  return error == paOutputUnderflowed ? paNoError : error;
}

// Stopping, unlike aborting or closing, lets the frames still queued play out first.
int TPortAudioOutput::Drain() {
  return PortAudio().StopStream(stream_);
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
