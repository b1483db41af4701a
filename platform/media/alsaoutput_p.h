#pragma once
// The chosen output device through ALSA: how frames are started, written, drained and stopped on
// an ALSA playback handle. Only that device and the plugins it names are opened, so no other
// device or sound server is touched or loaded.
#include <memory>
#include <string>

#include "platform/media/soundlibraries_p.h"
#include "platform/media/soundoutput.h"

namespace chorvane {

// ALSA's errors are negative errno values, which would collide with the sound device's own small
// negative codes; an output reports them moved down by this much.
constexpr int kAlsaErrorBase = -1000;

// The code an output reports for one of ALSA's errors, and the text for such a code.
int AlsaErrorCode(int alsaError);
std::string AlsaErrorText(int errorCode);

class TAlsaOutput final : public TSoundOutput {
 public:
  // ALSA's name of the device that the user's sound configuration makes the default.
  static constexpr const char* kDeviceName = "default";

  // Opens the chosen device (SoundOutputDevice, "default" unless chosen) for the format, or throws
  // EMediaError naming it.
  static std::unique_ptr<TSoundOutput> Open(const TSoundFormat& format);

  ~TAlsaOutput() override;

  int Start() override;
  int Write(const void* frames, long frameCount) override;
  int Drain() override;
  void Abort() override;
  int Close() override;
  std::string ErrorText(int errorCode) const override;

 private:
  TAlsaOutput() = default;

  snd_pcm_t* pcm_ = nullptr;
  long frameBytes_ = 0;
};

}  // namespace chorvane
