#include "platform/media/portaudiohost.h"

#include <thread>
#include <utility>

namespace chorvane {

namespace {
void IgnoreAlsaReport(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJackReport(const char*) {}
}  // namespace

TQuietDeviceProbe::TQuietDeviceProbe() : previousAlsa_(*Alsa().lib_error) {
  Alsa().lib_error_set_handler(IgnoreAlsaReport);
  if (const TJackLibrary* jack = Jack(); jack != nullptr) {
    previousJackError_ = std::exchange(*jack->error_callback, IgnoreJackReport);
    previousJackInfo_ = std::exchange(*jack->info_callback, IgnoreJackReport);
  }
}

TQuietDeviceProbe::~TQuietDeviceProbe() {
  Alsa().lib_error_set_handler(previousAlsa_);
  if (const TJackLibrary* jack = Jack(); jack != nullptr) {
    *jack->error_callback = previousJackError_;
    *jack->info_callback = previousJackInfo_;
  }
}

TPortAudioHost& TPortAudioHost::Instance() {
  static TPortAudioHost* const host = new TPortAudioHost();
  return *host;
}

PaError TPortAudioHost::Initialize() {
  std::lock_guard lock(lifecycle_);
  return InitializeLocked();
}

PaError TPortAudioHost::Terminate() {
  std::lock_guard lock(lifecycle_);
  return PortAudio().Terminate();
}

void TPortAudioHost::KeepReady() noexcept {
  wanted_ = true;
  if (warmStarted_.exchange(true)) return;
  try {
    std::thread([this] { Warm(); }).detach();
  } catch (...) {
    // No thread for the warm-up: the first output initialises PortAudio itself.
  }
}

bool TPortAudioHost::Forget() {
  std::lock_guard lock(lifecycle_);
  if (!kept_) return false;
  PortAudio().Terminate();
  kept_ = false;
  return true;
}

void TPortAudioHost::KeepIfWanted() {
  std::lock_guard lock(lifecycle_);
  if (wanted_) KeepLocked();
}

void TPortAudioHost::SetInitializeForTesting(std::function<PaError()> initialize) {
  std::lock_guard lock(lifecycle_);
  initializeForTesting_ = std::move(initialize);
}

PaError TPortAudioHost::InitializeLocked() {
  TQuietDeviceProbe quiet;
  return initializeForTesting_ ? initializeForTesting_() : PortAudio().Initialize();
}

void TPortAudioHost::KeepLocked() {
  if (kept_) return;
  try {
    kept_ = InitializeLocked() == paNoError;
  } catch (...) {
    // Without the library, or with any other failure, there is nothing to keep ready; opening a
    // sound initialises again and says why it fails.
  }
}

void TPortAudioHost::Warm() noexcept {
  try {
    std::lock_guard lock(lifecycle_);
    KeepLocked();
  } catch (...) {
    // The lock failed: the first output initialises PortAudio itself.
  }
}

void KeepDefaultSoundOutputReady() noexcept {
  try {
    TPortAudioHost::Instance().KeepReady();
  } catch (...) {
    // Only the host's creation can fail here; the first output then tries it again.
  }
}

}  // namespace chorvane
