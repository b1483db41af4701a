#pragma once
// Where decoded frames go: the interface a sound device plays through, so that the real output
// and stand-ins are interchangeable.
#include <functional>
#include <memory>
#include <string>

namespace chorvane {

// How decoded frames are laid out, so that the output is opened to take them unchanged.
enum class TSampleFormat { Int16, Float32 };

struct TSoundFormat {
  int sampleRate = 0;
  int channels = 0;
  TSampleFormat sampleFormat = TSampleFormat::Int16;
};

// Every operation returns 0 or an error code that ErrorText explains. One thread at a time acts on
// an output: Start, Write, Drain and Abort run on the playing thread, Close and the destructor on
// the device's thread once no play uses the output any more. Abort stops at once and drops what
// is queued, leaving the output ready to start again. Close is called again after it failed,
// and must then finish whatever is left.
class TSoundOutput {
 public:
  virtual ~TSoundOutput() = default;
  virtual int Start() = 0;
  virtual int Write(const void* frames, long frameCount) = 0;
  // Returns once every written frame has been played.
  virtual int Drain() = 0;
  virtual void Abort() = 0;
  virtual int Close() = 0;
  virtual std::string ErrorText(int errorCode) const = 0;
};

// Opens an output for a format, or throws EMediaError.
using TSoundOutputFactory = std::function<std::unique_ptr<TSoundOutput>(const TSoundFormat&)>;

// Opens ALSA's chosen device (SoundOutputDevice in alsahost.h, "default" unless chosen), reading
// ALSA's configuration again first when a user's file of it has changed, and once more after an
// open that failed; the second failure raises EMediaError.
std::unique_ptr<TSoundOutput> OpenDefaultSoundOutput(const TSoundFormat& format);

}  // namespace chorvane
