#pragma once
// The device beneath the media player: opens one sound file for the default output, plays it to
// its end and closes it, keeping the code of the last error as the player expects.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/media/mediaerror.h"
#include "platform/media/soundoutput.h"

namespace chorvane {

// Media's own: the sound libraries' types stay out of this header.
struct TSoundFile;
struct TWatchedRun;
class TStuckPlays;

// One sound file on one output. Open raises EMediaError; Play and Close raise nothing and keep
// the code of a failure in LastError (0 when the last operation succeeded).
//
// Open and Play block the calling thread, the GUI thread included. A failing device can make its
// initialisation or a write hang for good, so both run on a worker thread under a watchdog: an
// open that has not finished within the open allowance fails with kErrorOpenTimedOut, and a play
// that has not finished within the file's length plus the play allowance is asked to stop before
// its next write and returns kErrorPlayTimedOut. When the program is ending, both give up at once
// in the same way and report kErrorStoppedForExit. Only the worker acts on the output while it
// runs. Work that does not return even then keeps its output and file until it returns; they are
// closed on this object's thread afterwards, never under it, and nothing waits for it at exit.
class TSoundDevice {
 public:
  // Codes of failures that come from neither library; the output's codes are below -1000 and
  // libsndfile's are positive.
  static constexpr int kErrorPlayTimedOut = -1;
  // A write of an earlier play still hangs in the output.
  static constexpr int kErrorStillPlaying = -2;
  // No thread or memory for the play.
  static constexpr int kErrorNoResources = -3;
  // A close got half-way: the output is closed but the file is not; only a new open helps.
  static constexpr int kErrorHalfClosed = -4;
  // The file or its output did not open within the open allowance.
  static constexpr int kErrorOpenTimedOut = -5;
  // The program is ending: the play or open was cut (RequestSoundStopForExit).
  static constexpr int kErrorStoppedForExit = -6;

  static constexpr std::chrono::milliseconds kDefaultPlayAllowance{10000};
  // How long an aborted play may take to return before it is left behind.
  static constexpr std::chrono::milliseconds kDefaultAbortGrace{1000};
  // Generous: a sound server that is starting up may take a while to answer.
  static constexpr std::chrono::milliseconds kDefaultOpenAllowance{10000};

  explicit TSoundDevice(std::chrono::milliseconds playAllowance = kDefaultPlayAllowance,
                        TSoundOutputFactory outputFactory = OpenDefaultSoundOutput);
  ~TSoundDevice();
  TSoundDevice(const TSoundDevice&) = delete;
  TSoundDevice& operator=(const TSoundDevice&) = delete;

  // Closes a device left open first, then decodes the file's header and opens an output at its
  // sample rate and channel count. Nothing stays open when it throws.
  void Open(const std::string& fileName);
  // Plays the open file from its start to its end and waits until it has been heard. Throws
  // EMediaError only when nothing is open.
  void Play();
  // Closes output and file. When that fails the device stays open and the next Open closes it.
  void Close();

  bool IsOpen() const { return isOpen_; }
  // A small number naming the open device, new for each open; 0 when none is open.
  int DeviceId() const { return deviceId_; }
  int LastError() const { return lastError_; }
  std::string ErrorText() const { return errorText_; }

  std::chrono::milliseconds PlayAllowance() const { return playAllowance_; }
  void SetPlayAllowance(std::chrono::milliseconds playAllowance) { playAllowance_ = playAllowance; }
  void SetAbortGrace(std::chrono::milliseconds abortGrace) { abortGrace_ = abortGrace; }
  void SetOpenAllowance(std::chrono::milliseconds openAllowance) { openAllowance_ = openAllowance; }

 private:
  void SetError(int errorCode, const std::string& errorText);
  void ClearError() { SetError(0, std::string()); }
  // Whether the current play's write still hangs; forgets it once it has returned.
  bool PlayIsStuck();
  // Hands the open output and file over to the stuck play so that a new file can be opened.
  void LeaveStuckPlayBehind();

  std::chrono::milliseconds playAllowance_;
  std::chrono::milliseconds abortGrace_ = kDefaultAbortGrace;
  std::chrono::milliseconds openAllowance_ = kDefaultOpenAllowance;
  TSoundOutputFactory outputFactory_;
  std::unique_ptr<TSoundFile> file_;
  std::unique_ptr<TSoundOutput> output_;
  bool isOpen_ = false;
  int deviceId_ = 0;
  int lastError_ = 0;
  std::string errorText_;
  // The current play when its write hangs; it keeps output_ and file_ in use.
  std::shared_ptr<TWatchedRun> stuckRun_;
  std::thread stuckWorker_;
  std::unique_ptr<TStuckPlays> leftBehind_;
};

}  // namespace chorvane
