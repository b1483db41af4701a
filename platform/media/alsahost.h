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
//
// ALSA runs such hooks of its configuration when a device is first looked up in it, which the
// first open does unless the first chime's warm-up has; the lookup changes the configuration that
// every open shares, without a lock of ALSA's own, so opens and the lookup take ConfigurationUse.
class TAlsaHost {
 public:
  static TAlsaHost& Instance();

  // Starts the warm-up. Raises nothing: a warm-up that fails only means that the first chime
  // loads what it needs itself. libsndfile is left to the first chime unless asked for below:
  // its codecs' libraries would take most of a megabyte from a program that may never chime.
  void KeepReady() noexcept;
  // For a program that is going to chime, does once in the background what the first chime would
  // otherwise wait for: loads libsndfile and looks the default device up in the configuration,
  // running its hooks (which may load a sound server's client and ask whether the server runs).
  // Done by the warm-up after its own work, or at once on a thread of its own when the warm-up
  // is over. Raises nothing, like the warm-up.
  void KeepFirstChimeReady() noexcept;

  // Whether a user's configuration file (~/.asoundrc, $XDG_CONFIG_HOME/alsa/asoundrc) was
  // created, changed or removed since the configuration was read through this host. The first
  // call that finds nothing to compare with takes the files as they are.
  bool UserConfigurationChanged();
  // Drops ALSA's configuration, so that the next open reads it again. Raises EMediaError when
  // ALSA cannot be loaded.
  void ForgetConfiguration();
  // Held while the default device is opened or looked up.
  std::mutex& ConfigurationUse() { return configurationUse_; }

 private:
  TAlsaHost() = default;
  ~TAlsaHost() = default;
  void Warm() noexcept;
  void WarmFirstChime() noexcept;
  // Runs work, or what standInNow answers in its place when that is not empty.
  void RunWarmUp(std::function<void()> (*standInNow)(), void (TAlsaHost::*work)()) noexcept;
  void LoadAlsaAndConfiguration();
  void LoadFirstChimeNeeds();
  void LookUpDefaultDevice();
  // Notes the user's files as they are now, before ALSA reads them.
  void NoteUserConfiguration();

  std::mutex mutex_;
  std::mutex configurationUse_;
  std::atomic<bool> warmStarted_{false};
  std::atomic<bool> warmFinished_{false};
  std::atomic<bool> firstChimeWanted_{false};
  std::atomic<bool> firstChimeWarmStarted_{false};
  // What the user's files looked like when the configuration was last read; none before that.
  std::optional<std::vector<std::string>> userConfiguration_;
};

// The ALSA PCM that every chime plays on: "default" (the device that the user's sound configuration
// makes the default) unless the program was started with another, a card's "plughw:CARD=USB,DEV=0"
// or a sound server's through its ALSA plugin, say. Set it at start-up, before the first chime or
// warm-up; read it from any thread. An empty name stands for "default".
void SetSoundOutputDevice(const std::string& name);
std::string SoundOutputDevice();

// Loads ALSA's library and reads its configuration in the background, once, so that a chime's
// output opens without waiting for them. Raises nothing.
void KeepDefaultSoundOutputReady() noexcept;
// Gets the first chime ready in the background, once, for a program that is going to chime:
// libsndfile and what looking the default device up loads cost about a megabyte and a half, which
// a program that never chimes keeps. Raises nothing.
void KeepFirstChimeReady() noexcept;

}  // namespace chorvane
