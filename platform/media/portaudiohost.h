#pragma once
// PortAudio's process-wide state: its initialisation, kept for the whole process once a sound is
// wanted, and the quiet probe of the ALSA devices while it initialises.
#include <mutex>
#include <thread>

#include "platform/media/soundlibraries.h"

namespace chorvane {

// PortAudio opens every ALSA device it knows of while it initialises, and ALSA reports each one
// that is absent on stderr; those reports say nothing about the device that is played to.
class TQuietAlsaProbe {
 public:
  TQuietAlsaProbe();
  ~TQuietAlsaProbe();
  TQuietAlsaProbe(const TQuietAlsaProbe&) = delete;
  TQuietAlsaProbe& operator=(const TQuietAlsaProbe&) = delete;

 private:
  snd_lib_error_handler_t previous_;
};

// PortAudio's initialisation probes every host and device and takes a good part of a second,
// while opening a stream afterwards takes a millisecond. Initialisation is counted, so one
// initialisation kept for the whole process makes every later output open at once. Every call
// that initialises or terminates goes through this one lock: PortAudio's are not thread-safe.
class TPortAudioHost {
 public:
  static TPortAudioHost& Instance();

  ~TPortAudioHost();

  std::mutex& Lifecycle() { return lifecycle_; }

  // Starts keeping PortAudio initialised, in the background.
  void KeepReady();
  // After an output failed to open: lets go of the kept initialisation so that the next
  // initialisation looks at the devices afresh. Answers whether there was one to let go of.
  bool Forget();
  // After an output opened: keeps the initialisation again if that is wanted.
  void KeepIfWanted();

 private:
  TPortAudioHost() = default;
  void KeepLocked();

  std::mutex lifecycle_;
  std::thread warmer_;
  bool wanted_ = false;
  bool kept_ = false;
};

// Initialises PortAudio in the background and keeps it initialised for the rest of the process,
// so that later outputs open in a millisecond instead of most of a second. An output that then
// fails to open makes PortAudio look at the devices afresh once before the open gives up.
void KeepDefaultSoundOutputReady();

}  // namespace chorvane
