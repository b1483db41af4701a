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

// Every operation returns 0 or an error code that ErrorText explains.
// Start, Write and Drain run on a playing thread; Abort is called from another thread while
// they block and should make them return. Close is called again after it failed, and must then
// finish whatever is left.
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

}  // namespace chorvane
