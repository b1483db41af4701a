#include "platform/media/alsahost.h"

#include <thread>
#include <utility>

#include "platform/media/soundlibraries.h"

namespace chorvane {

TAlsaHost& TAlsaHost::Instance() {
  // Never destroyed: a warm-up that hangs may still use it while the program ends.
  static TAlsaHost* const host = new TAlsaHost();
  return *host;
}

void TAlsaHost::KeepReady() noexcept {
  if (warmStarted_.exchange(true)) return;
  try {
    std::thread([this] { Warm(); }).detach();
  } catch (...) {
    // No thread for the warm-up: the first chime loads what it needs itself.
  }
}

void TAlsaHost::SetWarmUpForTesting(std::function<void()> warmUp) {
  std::lock_guard lock(mutex_);
  warmUpForTesting_ = std::move(warmUp);
}

void TAlsaHost::Warm() noexcept {
  try {
    std::function<void()> warmUp;
    {
      std::lock_guard lock(mutex_);
      warmUp = warmUpForTesting_;
    }
    if (warmUp) {
      warmUp();
      return;
    }
    // ALSA keeps the configuration it has read and reads it again only when a file of it changes.
    Alsa().config_update();
  } catch (...) {
    // A library that cannot be loaded: opening a chime says why.
  }
}

void KeepDefaultSoundOutputReady() noexcept {
  try {
    TAlsaHost::Instance().KeepReady();
  } catch (...) {
    // Only the host's creation can fail here; the first chime then loads what it needs itself.
  }
}

}  // namespace chorvane
