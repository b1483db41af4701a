#pragma once
// ALSA's process-wide state: its library and its configuration, which a first chime would
// otherwise load while it is waited for, and when that configuration is read again.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace chorvane {

// The warm-up runs once per process on a thread of its own that nothing waits for: loading a
// library or reading a configuration on a network mount can hang, and must keep neither the
// window nor the end of the program waiting. What it loads stays loaded for the whole process.
//
// ALSA keeps the configuration it has read and reads it again only when its top file (alsa.conf,
// or ALSA_CONFIG_PATH) changes: not when a user's file that it includes changes, nor when a sound
// server that the configuration asks about while it is read (PulseAudio's "load if running") has
// started since. The host says when a user's file changed and drops the configuration on request.
class TAlsaHost {
 public:
  static TAlsaHost& Instance();

  // Starts the warm-up. Raises nothing: a warm-up that fails only means that the first chime
  // loads what it needs itself. libsndfile is left to the first chime: its codecs' libraries
  // would take most of a megabyte from a program that may have no hour ticked.
  void KeepReady() noexcept;

  // Whether a user's configuration file (~/.asoundrc, $XDG_CONFIG_HOME/alsa/asoundrc) was
  // created, changed or removed since the configuration was read through this host. The first
  // call that finds nothing to compare with takes the files as they are.
  bool UserConfigurationChanged();
  // Drops ALSA's configuration, so that the next open reads it again. Raises EMediaError when
  // ALSA cannot be loaded.
  void ForgetConfiguration();

  // Replaces the warm-up's work, so that one that throws or hangs can be simulated; an empty
  // function restores it. Set it before the warm-up starts.
  void SetWarmUpForTesting(std::function<void()> warmUp);

 private:
  TAlsaHost() = default;
  ~TAlsaHost() = default;
  void Warm() noexcept;
  // Notes the user's files as they are now, before ALSA reads them.
  void NoteUserConfiguration();

  std::mutex mutex_;
  std::function<void()> warmUpForTesting_;
  std::atomic<bool> warmStarted_{false};
  // What the user's files looked like when the configuration was last read; none before that.
  std::optional<std::vector<std::string>> userConfiguration_;
};

// Loads ALSA's library and reads its configuration in the background, once, so that a chime's
// output opens without waiting for them. Raises nothing.
void KeepDefaultSoundOutputReady() noexcept;

}  // namespace chorvane
