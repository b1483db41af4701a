#include "platform/media/alsahost.h"

#include <sys/stat.h>

#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/media/alsahost_testing.h"
#include "platform/media/alsaoutput_p.h"
#include "platform/media/soundlibraries_p.h"

namespace chorvane {

namespace {

// The user's files that alsa.conf includes, as it names them.
std::vector<std::string> UserConfigurationFiles() {
  std::vector<std::string> files;
  const char* home = std::getenv("HOME");
  const std::string homeFolder = home != nullptr ? home : "";
  if (!homeFolder.empty()) files.push_back(homeFolder + "/.asoundrc");
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && *configHome != '\0')
    files.push_back(std::string(configHome) + "/alsa/asoundrc");
  else if (!homeFolder.empty())
    files.push_back(homeFolder + "/.config/alsa/asoundrc");
  return files;
}

// What tells one version of a file from another: an edit in place changes its size or times, a
// replacement its inode; a missing file is a state of its own.
std::string FileVersion(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return path + " missing";
  return path + " " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + " " +
         std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(status.st_ctim.tv_sec) +
         "." + std::to_string(status.st_ctim.tv_nsec);
}

std::mutex& DeviceNameUse() {
  static std::mutex* const use = new std::mutex();  // never destroyed: a warm-up may outlive exit
  return *use;
}

std::string& ChosenDeviceName() {
  static std::string* const name = new std::string(TAlsaOutput::kDeviceName);
  return *name;
}

// What a test put in place of each warm-up's work; never destroyed, as a warm-up may outlive exit.
struct WarmUpStandIns {
  std::mutex mutex;
  std::function<void()> warmUp;
  std::function<void()> firstChime;
};

WarmUpStandIns& StandIns() {
  static WarmUpStandIns* const standIns = new WarmUpStandIns();
  return *standIns;
}

std::function<void()> WarmUpStandIn() {
  std::lock_guard lock(StandIns().mutex);
  return StandIns().warmUp;
}

std::function<void()> FirstChimeStandIn() {
  std::lock_guard lock(StandIns().mutex);
  return StandIns().firstChime;
}

std::vector<std::string> UserConfigurationVersions() {
  std::vector<std::string> versions;
  for (const std::string& file : UserConfigurationFiles()) versions.push_back(FileVersion(file));
  return versions;
}

}  // namespace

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
    warmFinished_ = true;
  }
}

void TAlsaHost::KeepFirstChimeReady() noexcept {
  firstChimeWanted_ = true;
  // Before the warm-up has loaded ALSA, the warm-up does this after it: the window's start-up,
  // which loads libraries of its own, is over by then.
  if (!warmFinished_) return;
  if (firstChimeWarmStarted_.exchange(true)) return;
  try {
    std::thread([this] { WarmFirstChime(); }).detach();
  } catch (...) {
    // No thread: the first chime loads the library itself.
  }
}

bool TAlsaHost::UserConfigurationChanged() {
  std::vector<std::string> versions = UserConfigurationVersions();
  std::lock_guard lock(mutex_);
  if (!userConfiguration_) {
    userConfiguration_ = std::move(versions);
    return false;
  }
  return *userConfiguration_ != versions;
}

void TAlsaHost::ForgetConfiguration() {
  const TAlsaLibrary& alsa = Alsa();
  std::lock_guard use(configurationUse_);
  // Noted first: an edit made while ALSA reads is then seen as a change by the next open.
  NoteUserConfiguration();
  alsa.config_update_free_global();
}

void TAlsaHost::NoteUserConfiguration() {
  std::vector<std::string> versions = UserConfigurationVersions();
  std::lock_guard lock(mutex_);
  userConfiguration_ = std::move(versions);
}

void SetWarmUpForTesting(std::function<void()> warmUp) {
  std::lock_guard lock(StandIns().mutex);
  StandIns().warmUp = std::move(warmUp);
}

void SetFirstChimeWarmUpForTesting(std::function<void()> warmUp) {
  std::lock_guard lock(StandIns().mutex);
  StandIns().firstChime = std::move(warmUp);
}

// Runs a warm-up's work, or what a test put in its place. Raises nothing: a library that cannot be
// loaded only means that opening a chime loads it and says why.
void TAlsaHost::RunWarmUp(std::function<void()> (*standInNow)(),
                          void (TAlsaHost::*work)()) noexcept {
  try {
    const std::function<void()> standIn = standInNow();
    if (standIn) {
      standIn();
    } else {
      (this->*work)();
    }
  } catch (...) {
    // Opening the chime meets the same failure and reports it.
  }
}

void TAlsaHost::WarmFirstChime() noexcept {
  RunWarmUp(&FirstChimeStandIn, &TAlsaHost::LoadFirstChimeNeeds);
}

void TAlsaHost::LoadFirstChimeNeeds() {
  SndFile();
  LookUpDefaultDevice();
}

void TAlsaHost::LookUpDefaultDevice() {
  const TAlsaLibrary& alsa = Alsa();
  std::lock_guard use(configurationUse_);
  snd_config_t* top = nullptr;
  if (alsa.config_update_ref(&top) < 0) return;  // the open reports what is wrong
  snd_config_t* device = nullptr;
  const std::string name = SoundOutputDevice();
  if (alsa.config_search_definition(top, "pcm", name.c_str(), &device) >= 0)
    alsa.config_delete(device);
  alsa.config_unref(top);
}

void TAlsaHost::LoadAlsaAndConfiguration() {
  const TAlsaLibrary& alsa = Alsa();
  NoteUserConfiguration();
  alsa.config_update();
}

void TAlsaHost::Warm() noexcept {
  RunWarmUp(&WarmUpStandIn, &TAlsaHost::LoadAlsaAndConfiguration);
  warmFinished_ = true;
  if (firstChimeWanted_ && !firstChimeWarmStarted_.exchange(true)) WarmFirstChime();
}

void SetSoundOutputDevice(const std::string& name) {
  std::lock_guard lock(DeviceNameUse());
  ChosenDeviceName() = name.empty() ? TAlsaOutput::kDeviceName : name;
}

std::string SoundOutputDevice() {
  std::lock_guard lock(DeviceNameUse());
  return ChosenDeviceName();
}

void KeepDefaultSoundOutputReady() noexcept {
  try {
    TAlsaHost::Instance().KeepReady();
  } catch (...) {
    // Only the host's creation can fail here; the first chime then loads what it needs itself.
  }
}

void KeepFirstChimeReady() noexcept {
  try {
    TAlsaHost::Instance().KeepFirstChimeReady();
  } catch (...) {
    // Only the host's creation can fail here; the first chime then loads the library itself.
  }
}

}  // namespace chorvane
