#include "platform/media/portaudiohost.h"

#include "platform/media/mediaerror.h"

namespace chorvane {

namespace {
void IgnoreReport(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

TQuietAlsaProbe::TQuietAlsaProbe() : previous_(*Alsa().lib_error) {
  Alsa().lib_error_set_handler(IgnoreReport);
}

TQuietAlsaProbe::~TQuietAlsaProbe() {
  Alsa().lib_error_set_handler(previous_);
}

TPortAudioHost& TPortAudioHost::Instance() {
  static TPortAudioHost host;
  return host;
}

TPortAudioHost::~TPortAudioHost() {
  if (warmer_.joinable()) warmer_.join();
}

void TPortAudioHost::KeepReady() {
  std::lock_guard lock(lifecycle_);
  wanted_ = true;
  if (kept_ || warmer_.joinable()) return;
  warmer_ = std::thread([this] {
    std::lock_guard warming(lifecycle_);
    KeepLocked();
  });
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

void TPortAudioHost::KeepLocked() {
  if (kept_) return;
  try {
    TQuietAlsaProbe quiet;
    kept_ = PortAudio().Initialize() == paNoError;
  } catch (const EMediaError&) {
    // Without the library there is nothing to keep ready; opening a sound will say why.
  }
}

void KeepDefaultSoundOutputReady() {
  TPortAudioHost::Instance().KeepReady();
}

}  // namespace chorvane
