#pragma once
// ALSA's process-wide state: its library and its configuration, which a first chime would
// otherwise load while it is waited for.
#include <atomic>
#include <functional>
#include <mutex>

namespace chorvane {

// The warm-up runs once per process on a thread of its own that nothing waits for: loading a
// library or reading a configuration on a network mount can hang, and must keep neither the
// window nor the end of the program waiting. What it loads stays loaded for the whole process.
class TAlsaHost {
 public:
  static TAlsaHost& Instance();

  // Starts the warm-up. Raises nothing: a warm-up that fails only means that the first chime
  // loads what it needs itself. libsndfile is left to the first chime: its codecs' libraries
  // would take most of a megabyte from a program that may have no hour ticked.
  void KeepReady() noexcept;

  // Replaces the warm-up's work, so that one that throws or hangs can be simulated; an empty
  // function restores it. Set it before the warm-up starts.
  void SetWarmUpForTesting(std::function<void()> warmUp);

 private:
  TAlsaHost() = default;
  ~TAlsaHost() = default;
  void Warm() noexcept;

  std::mutex mutex_;
  std::function<void()> warmUpForTesting_;
  std::atomic<bool> warmStarted_{false};
};

// Loads ALSA's library and reads its configuration in the background, once, so that a chime's
// output opens without waiting for them. Raises nothing.
void KeepDefaultSoundOutputReady() noexcept;

}  // namespace chorvane
