#include "platform/media/alsaoutput_p.h"

#include <cerrno>
#include <mutex>

#include "platform/media/alsahost.h"
#include "platform/media/mediaerror.h"

namespace chorvane {

namespace {

// A chime must not stutter on a busy machine, and nothing waits for its first sound to the
// millisecond: half a second of buffer, as aplay keeps.
constexpr unsigned kLatencyMicroseconds = 500000;
// Underruns and suspends in a row, each recovered, after which a write gives up: a device that
// keeps failing must not hold the play in one write, out of its watchdog's reach.
constexpr int kMaxRecoveriesInARow = 8;

int ResultCode(int alsaResult) {
  return alsaResult < 0 ? AlsaErrorCode(alsaResult) : 0;
}

std::string DeviceText(const std::string& name) {
  return "The sound output device \"" + name + "\"";
}

}  // namespace

int AlsaErrorCode(int alsaError) {
  return kAlsaErrorBase + alsaError;
}

std::string AlsaErrorText(int errorCode) {
  try {
    const char* text = Alsa().strerror(errorCode - kAlsaErrorBase);
    if (text != nullptr && *text != '\0') return text;
  } catch (const EMediaError& error) {
    return error.what();
  }
  return "Sound output error " + std::to_string(errorCode);
}

std::unique_ptr<TSoundOutput> TAlsaOutput::Open(const TSoundFormat& format) {
  const TAlsaLibrary& alsa = Alsa();
  std::unique_ptr<TAlsaOutput> output(new TAlsaOutput());
  const std::string name = SoundOutputDevice();
  int error = alsa.pcm_open(&output->pcm_, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (error < 0) {
    output->pcm_ = nullptr;
    throw EMediaError(DeviceText(name) + " cannot be opened: " + alsa.strerror(error),
                      AlsaErrorCode(error));
  }
  const bool isInt16 = format.sampleFormat == TSampleFormat::Int16;
  error = -EINVAL;
  if (format.channels > 0 && format.sampleRate > 0) {
    // The device converts rate, channels and sample format itself where it must, as aplay has it.
    error =
        alsa.pcm_set_params(output->pcm_, isInt16 ? SND_PCM_FORMAT_S16 : SND_PCM_FORMAT_FLOAT,
                            SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(format.channels),
                            static_cast<unsigned>(format.sampleRate), 1, kLatencyMicroseconds);
  }
  if (error < 0) {
    const int code = AlsaErrorCode(error);
    throw EMediaError(DeviceText(name) + " cannot play " + std::to_string(format.channels) +
                          " channels at " + std::to_string(format.sampleRate) +
                          " Hz: " + AlsaErrorText(code),
                      code);
  }
  output->frameBytes_ = static_cast<long>(format.channels) * (isInt16 ? 2 : 4);
  return output;
}

TAlsaOutput::~TAlsaOutput() {
  Close();
}

// A handle is prepared when it opens and after an abort; a drain leaves it to be prepared again.
int TAlsaOutput::Start() {
  return ResultCode(Alsa().pcm_prepare(pcm_));
}

int TAlsaOutput::Write(const void* frames, long frameCount) {
  const auto* next = static_cast<const unsigned char*>(frames);
  long left = frameCount;
  int recoveries = 0;
  while (left > 0) {
    const snd_pcm_sframes_t written =
        Alsa().pcm_writei(pcm_, next, static_cast<snd_pcm_uframes_t>(left));
    if (written > 0) {
      next += written * frameBytes_;
      left -= written;
      recoveries = 0;
      continue;
    }
    if (written == 0) {
      // A blocking write takes at least one frame; one that takes none would loop for good.
      if (++recoveries > kMaxRecoveriesInARow) return AlsaErrorCode(-EIO);
      continue;
    }
    // An underrun only says that the device ran dry before these frames, and a suspended device
    // resumes: both are recovered and the rest written.
    if (++recoveries > kMaxRecoveriesInARow) return AlsaErrorCode(static_cast<int>(written));
    const int recovered = Alsa().pcm_recover(pcm_, static_cast<int>(written), 1);
    if (recovered < 0) return AlsaErrorCode(recovered);
  }
  return 0;
}

// Returns once every frame has been played, as aplay does; a sound server behind the device
// (PulseAudio through ALSA's pulse plugin) has then played them too.
int TAlsaOutput::Drain() {
  const int error = Alsa().pcm_drain(pcm_);
  // A device that ran dry at the very end has played everything it was given.
  return error == -EPIPE ? 0 : ResultCode(error);
}

void TAlsaOutput::Abort() {
  Alsa().pcm_drop(pcm_);
}

int TAlsaOutput::Close() {
  if (pcm_ == nullptr) return 0;
  const int error = Alsa().pcm_close(pcm_);
  // ALSA frees the handle even when closing it fails, so it is never closed twice.
  pcm_ = nullptr;
  return ResultCode(error);
}

std::string TAlsaOutput::ErrorText(int errorCode) const {
  return AlsaErrorText(errorCode);
}

std::unique_ptr<TSoundOutput> OpenDefaultSoundOutput(const TSoundFormat& format) {
  TAlsaHost& host = TAlsaHost::Instance();
  if (host.UserConfigurationChanged()) host.ForgetConfiguration();
  try {
    std::lock_guard use(host.ConfigurationUse());
    return TAlsaOutput::Open(format);
  } catch (const EMediaError&) {
    // The configuration may be one read before the sound server answered, or before a file it
    // includes was mended: read it again and try once more. A failed open has closed its device.
    host.ForgetConfiguration();
  }
  std::lock_guard use(host.ConfigurationUse());
  return TAlsaOutput::Open(format);
}

}  // namespace chorvane
