#pragma once
// The default output device through PortAudio's blocking interface: how frames are started,
// written, drained and stopped on a PortAudio stream.
#include <memory>
#include <string>

#include "platform/media/soundlibraries.h"
#include "platform/media/soundoutput.h"

namespace chorvane {

// PortAudio is initialised for each output and terminated by its Close.
class TPortAudioOutput final : public TSoundOutput {
 public:
  // Opens a stream on the default output device for the format, or throws EMediaError.
  static std::unique_ptr<TSoundOutput> Open(const TSoundFormat& format);

  ~TPortAudioOutput() override;

  int Start() override;
  int Write(const void* frames, long frameCount) override;
  int Drain() override;
  void Abort() override;
  int Close() override;
  std::string ErrorText(int errorCode) const override;

 private:
  TPortAudioOutput() = default;
  // Returns once the frames in the stream's buffer, and up to one buffer more that a sound
  // server behind it took ahead, have had the time to play.
  void WaitUntilPlayedOut();

  PaStream* stream_ = nullptr;
  bool initialised_ = false;
  double sampleRate_ = 0;
  // Frames the stream's buffer holds, as free right after the stream started.
  long bufferFrames_ = 0;
};

// PortAudio's text for an error, with the host's own text when the host API failed.
std::string PortAudioErrorText(PaError error);

// The default output device. A kept initialisation that fails to open it is let go of and the
// open tried once more, since a device may have come or gone since.
std::unique_ptr<TSoundOutput> OpenDefaultSoundOutput(const TSoundFormat& format);

}  // namespace chorvane
