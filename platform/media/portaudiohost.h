#pragma once
// PortAudio's process-wide state: its initialisation, kept for the whole process once a sound is
// wanted, and the quiet probe of the devices while it initialises.
#include <atomic>
#include <functional>
#include <mutex>

#include "platform/media/soundlibraries.h"

namespace chorvane {

// PortAudio opens every ALSA device it knows of while it initialises, and asks JACK for a server;
// ALSA reports each device that is absent and JACK a server that is not running, on stderr. Those
// reports say nothing about the device that is played to, whose failures PortAudio returns.
class TQuietDeviceProbe {
 public:
  TQuietDeviceProbe();
  ~TQuietDeviceProbe();
  TQuietDeviceProbe(const TQuietDeviceProbe&) = delete;
  TQuietDeviceProbe& operator=(const TQuietDeviceProbe&) = delete;

 private:
  snd_lib_error_handler_t previousAlsa_;
  void (*previousJackError_)(const char*) = nullptr;
  void (*previousJackInfo_)(const char*) = nullptr;
};

// PortAudio's initialisation probes every host and device and takes a good part of a second,
// while opening a stream afterwards takes a millisecond. Initialisation is counted, so one
// initialisation kept for the whole process makes every later output open at once. Every call
// that initialises or terminates goes through this one lock: PortAudio's are not thread-safe.
//
// The host lives for the whole process and is never destroyed: a warm-up that hangs in the
// device's initialisation must not keep the program from ending.
class TPortAudioHost {
 public:
  static TPortAudioHost& Instance();

  // Pa_Initialize and Pa_Terminate, one at a time, with the device probe kept quiet.
  PaError Initialize();
  PaError Terminate();

  // Starts keeping PortAudio initialised, on a thread of its own that nothing waits for. Raises
  // nothing: a warm-up that fails only means that the first output initialises PortAudio itself.
  void KeepReady() noexcept;
  // After an output failed to open: lets go of the kept initialisation so that the next
  // initialisation looks at the devices afresh. Answers whether there was one to let go of.
  bool Forget();
  // After an output opened: keeps the initialisation again if that is wanted.
  void KeepIfWanted();

  // Replaces Pa_Initialize, so that a device that hangs or fails while it initialises can be
  // simulated; an empty function restores it. Set it while no initialisation runs.
  void SetInitializeForTesting(std::function<PaError()> initialize);

 private:
  TPortAudioHost() = default;
  ~TPortAudioHost() = default;
  PaError InitializeLocked();
  void KeepLocked();
  void Warm() noexcept;

  std::mutex lifecycle_;
  std::function<PaError()> initializeForTesting_;
  std::atomic<bool> wanted_{false};
  std::atomic<bool> warmStarted_{false};
  bool kept_ = false;
};

// Initialises PortAudio in the background and keeps it initialised for the rest of the process,
// so that later outputs open in a millisecond instead of most of a second. An output that then
// fails to open makes PortAudio look at the devices afresh once before the open gives up. Raises
// nothing.
void KeepDefaultSoundOutputReady() noexcept;

}  // namespace chorvane
