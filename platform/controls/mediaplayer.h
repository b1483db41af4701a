#pragma once
// The media player: an invisible control that opens one sound file, plays it and closes it.
// Open raises the device's error; Play raises EMediaError when no file is open. Otherwise Play and
// Close keep their error code (Error, ErrorMessage) and raise nothing.
#include <QTimer>
#include <string>

#include "platform/controls/wincontrol.h"
#include "platform/media/sounddevice.h"

namespace chorvane {

enum class TMPDeviceTypes {
  dtAutoSelect,  // the device follows from the file's extension
  dtWaveAudio,
};

class TMediaPlayer : public TWinControl {
  CHORVANE_CLASS()

 public:
  TMediaPlayer();

  std::string FileName() const { return fileName_; }
  void SetFileName(const std::string& fileName) { fileName_ = fileName; }
  TMPDeviceTypes DeviceType() const { return deviceType_; }
  void SetDeviceType(TMPDeviceTypes deviceType) { deviceType_ = deviceType; }
  bool AutoOpen() const { return autoOpen_; }
  void SetAutoOpen(bool autoOpen) { autoOpen_ = autoOpen; }
  bool AutoRewind() const { return autoRewind_; }
  void SetAutoRewind(bool autoRewind) { autoRewind_ = autoRewind; }
  bool Shareable() const { return shareable_; }
  void SetShareable(bool shareable) { shareable_ = shareable; }
  // Whether the next command waits for its end; it applies to that command only.
  bool Wait() const { return wait_; }
  void SetWait(bool wait) { wait_ = wait; }

  // Closes a device left open, then opens FileName; raises EMediaError when that fails.
  void Open();
  // Plays the open file from its start to its end.
  void Play();
  void Close();

  int DeviceID() const { return device_.DeviceId(); }
  // The code of the last error, 0 when the last command succeeded.
  int Error() const { return device_.LastError(); }
  std::string ErrorMessage() const { return device_.ErrorText(); }

 protected:
  void Loaded() override;

 private:
  TSoundDevice device_;
  QTimer warmUp_;  // gets the sound output ready soon after the window is up
  std::string fileName_;
  TMPDeviceTypes deviceType_ = TMPDeviceTypes::dtAutoSelect;
  bool autoOpen_ = false;
  bool autoRewind_ = true;
  bool shareable_ = false;
  bool wait_ = false;
};

}  // namespace chorvane
