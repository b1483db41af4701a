#include "platform/controls/mediaplayer.h"

#include <QTimer>
#include <utility>

#include "platform/controls/mediaplayer_testing.h"
#include "platform/core/published.h"
#include "platform/media/alsahost.h"

namespace chorvane {

namespace {

constexpr std::chrono::milliseconds kSoundWarmUpDelay{1000};

TSoundOutputFactory& OutputFactory() {
  static TSoundOutputFactory factory = OpenDefaultSoundOutput;
  return factory;
}

}  // namespace

const TClassInfo& TMediaPlayer::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TMediaPlayer", &TWinControl::StaticClass(), &MakeInstance<TMediaPlayer>,
      {
          Boolean("AutoOpen", &TMediaPlayer::AutoOpen, &TMediaPlayer::SetAutoOpen, false),
          Boolean("AutoRewind", &TMediaPlayer::AutoRewind, &TMediaPlayer::SetAutoRewind, true),
          Enum("DeviceType", {"dtAutoSelect", "dtWaveAudio"}, &TMediaPlayer::DeviceType,
               &TMediaPlayer::SetDeviceType, TMPDeviceTypes::dtAutoSelect),
          String("FileName", &TMediaPlayer::FileName, &TMediaPlayer::SetFileName),
          Boolean("Shareable", &TMediaPlayer::Shareable, &TMediaPlayer::SetShareable, false),
      });
  return info;
}

TMediaPlayer::TMediaPlayer() : device_(TSoundDevice::kDefaultPlayAllowance, OutputFactory()) {}

void SetSoundOutputForTesting(TSoundOutputFactory factory) {
  OutputFactory() = std::move(factory);
}

void ResetSoundOutputForTesting() {
  OutputFactory() = OpenDefaultSoundOutput;
}

void TMediaPlayer::Loaded() {
  TWinControl::Loaded();
  if (IsDesigning()) return;
  if (autoOpen_ && !fileName_.empty()) Open();
  // Loading ALSA and reading the sound configuration would slow the first chime: do it once, soon
  // after the window is up rather than while it starts, so that a chime starts as soon as it is
  // asked for.
  warmUp_.setSingleShot(true);
  // The warm-up raises nothing: one that fails only means that the first chime loads what it
  // needs itself.
  QObject::connect(&warmUp_, &QTimer::timeout, &KeepDefaultSoundOutputReady);
  warmUp_.start(kSoundWarmUpDelay);
}

void TMediaPlayer::Open() {
  wait_ = false;
  device_.Open(fileName_);
}

void TMediaPlayer::Play() {
  // The device always plays to the end before it returns; a play that does not wait is not
  // needed by anything here, so Wait only lasts for this one command.
  wait_ = false;
  if (!device_.IsOpen()) throw EMediaError("No sound file is open for playing");
  device_.Play();
}

void TMediaPlayer::Close() {
  wait_ = false;
  if (device_.IsOpen()) device_.Close();
}

}  // namespace chorvane
