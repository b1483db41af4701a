/*
 * Runs the opening and playing of one sound file on worker threads while the calling thread waits
 * with a time limit. Open has a worker put the file and output into a shared run, then moves both
 * into the device; Play lends them to a second worker by raw pointer, and Close shuts the output
 * before the file. A play that does not return leaves its run and thread in the stuck members,
 * which Play and Close check before they touch the output.
 */
#include "platform/media/sounddevice.h"

#include <atomic>
#include <system_error>
#include <utility>

#include "platform/media/playrun_p.h"
#include "platform/media/soundfile_p.h"
#include "platform/media/stopforexit.h"
#include "platform/media/stuckplays_p.h"

namespace chorvane {

namespace {

int NextDeviceId() {
  static std::atomic<unsigned> opened{0};
  // The remainder runs from 0 to 32766, so ids run from 1 to 32767 and 0 stays free for no open
  // device: a counter of 32766 gives 32767, and 32767 gives 1 again.
  return static_cast<int>(opened.fetch_add(1) % 0x7FFF) + 1;
}

std::string Quoted(const std::string& fileName) {
  return "\"" + fileName + "\"";
}

constexpr const char* kStoppedForExitText = "The sound was stopped because the program is ending";

// Opens the file and an output for it, filing what it opened, or the failure, in the run.
void OpenOnWorker(const std::string& fileName, const TSoundOutputFactory& factory,
                  TWatchedRun& run) {
  int errorCode = 0;
  std::string errorText;
  try {
    auto file = std::make_unique<TSoundFile>();
    file->handle = SndFile().open(fileName.c_str(), SFM_READ, &file->info);
    if (file->handle == nullptr) {
      errorCode = SndFile().error(nullptr);
      errorText = SndFile().strerror(nullptr);
      run.failureMessage = "Cannot open the sound file " + Quoted(fileName) + ": " + errorText;
    } else {
      const TSoundFormat format{file->info.samplerate, file->info.channels,
                                SampleFormatOf(file->info)};
      // This inner handler keeps the output's own error code; other exceptions from the factory
      // fall to the outer handlers and become kErrorNoResources.
      try {
        run.output = factory(format);
        if (run.output == nullptr) {
          errorCode = TSoundDevice::kErrorNoResources;
          errorText = "No sound output was given";
          run.failureMessage = "Cannot open a sound output for the file " + Quoted(fileName);
        } else {
          // The file reaches the run only together with an output; when the output fails, the file
          // is closed here as its pointer goes.
          run.file = std::move(file);
        }
      } catch (const EMediaError& error) {
        errorCode = error.ErrorCode();
        errorText = error.what();
        run.failureMessage =
            "Cannot open a sound output for the file " + Quoted(fileName) + ": " + errorText;
      }
    }
  } catch (const std::exception& error) {
    // libsndfile could not be loaded, or there was no memory.
    errorCode = TSoundDevice::kErrorNoResources;
    errorText = error.what();
    run.failureMessage = "Cannot open the sound file " + Quoted(fileName) + ": " + errorText;
  } catch (...) {
    errorCode = TSoundDevice::kErrorNoResources;
    errorText = "The sound output failed to open";
    run.failureMessage = "Cannot open the sound file " + Quoted(fileName) + ": " + errorText;
  }
  // Finish comes last, because Open takes the output, file and message from the run once the wait
  // reports it finished.
  run.Finish(errorCode, errorText);
}

}  // namespace

TSoundDevice::TSoundDevice(std::chrono::milliseconds playAllowance,
                           TSoundOutputFactory outputFactory)
    : playAllowance_(playAllowance),
      outputFactory_(std::move(outputFactory)),
      leftBehind_(std::make_unique<TStuckPlays>()) {}

TSoundDevice::~TSoundDevice() {
  Close();
  // Still open with a stuck run means that Close had to give up. The worker must be handed over,
  // since destroying a joinable std::thread ends the program.
  if (isOpen_ && stuckRun_ != nullptr) LeaveStuckPlayBehind();
}

void TSoundDevice::Open(const std::string& fileName) {
  if (isOpen_) Close();
  if (isOpen_) {
    // The old device cannot be closed: it is given up rather than blocking every later open.
    if (PlayIsStuck()) {
      LeaveStuckPlayBehind();
    } else {
      output_.reset();
      file_.reset();
    }
    isOpen_ = false;
    deviceId_ = 0;
  }

  auto run = std::make_shared<TWatchedRun>();
  std::thread worker;
  try {
    // The worker holds its own copies of the name, the factory and the run pointer and does not
    // touch this object, so it can go on after Open has thrown.
    worker = std::thread([run, fileName, factory = outputFactory_] {
      try {
        OpenOnWorker(fileName, factory, *run);
      } catch (...) {
        // Finishing failed: the watchdog sets the open aside as one that did not return.
      }
    });
  } catch (const std::system_error& error) {
    SetError(kErrorNoResources, error.what());
    throw EMediaError("Cannot open the sound file " + Quoted(fileName) + ": " + error.what(),
                      kErrorNoResources);
  }
  if (!run->WaitForUnlessExiting(openAllowance_)) {
    // Whatever it opens later is closed once it returns.
    leftBehind_->SetAside(TStuckPlay{run, std::move(worker), nullptr, nullptr});
    const bool exiting = SoundStopForExitRequested();
    const int code = exiting ? kErrorStoppedForExit : kErrorOpenTimedOut;
    const std::string text =
        exiting ? kStoppedForExitText : "The sound output did not open in time";
    SetError(code, text);
    throw EMediaError("Cannot open a sound output for the file " + Quoted(fileName) + ": " + text,
                      code);
  }
  worker.join();
  if (run->output == nullptr) {
    SetError(run->errorCode, run->errorText);
    throw EMediaError(run->failureMessage, run->errorCode);
  }

  file_ = std::move(run->file);
  output_ = std::move(run->output);
  isOpen_ = true;
  deviceId_ = NextDeviceId();
  ClearError();
}

void TSoundDevice::Play() {
  if (!isOpen_) throw EMediaError("No sound file is open to play");
  leftBehind_->Reap();
  if (PlayIsStuck()) {
    SetError(kErrorStillPlaying, "The previous play is still writing to the sound output");
    return;
  }
  if (output_ == nullptr || file_ == nullptr) {
    SetError(kErrorHalfClosed, "The sound device was left half closed and must be opened again");
    return;
  }

  auto run = std::make_shared<TWatchedRun>();
  std::thread worker;
  try {
    // The raw pointers stay valid because output_ and file_ are kept until the worker has
    // returned, or go with it to leftBehind_.
    worker = std::thread([run, output = output_.get(), file = file_.get()] {
      try {
        PlayOnWorker(*output, *file, *run, kErrorPlayTimedOut, kErrorNoResources);
      } catch (...) {
        // Finishing failed: the watchdog sets the play aside as one that did not return.
      }
    });
  } catch (const std::system_error& error) {
    SetError(kErrorNoResources, error.what());
    return;
  }

  // With the default allowance a file of 3 seconds gets 13 seconds here.
  bool finished = run->WaitForUnlessExiting(LengthOf(file_->info) + playAllowance_);
  // Cut for the program's end as the watchdog cuts a play that hangs: the orderly end must not
  // wait for the rest of a long chime.
  const bool exiting = !finished && SoundStopForExitRequested();
  if (!finished) {
    // The worker stops before its next write and stops the output itself.
    run->RequestAbort();
    // A play that returns within the grace is joined below like any other, and the device keeps
    // its output and file for the next play.
    finished = run->WaitFor(abortGrace_);
  }
  if (!finished) {
    stuckRun_ = run;
    // Assigning over a joinable std::thread would end the program; the PlayIsStuck check at the
    // top of Play has already joined any earlier worker.
    stuckWorker_ = std::move(worker);
    if (exiting)
      SetError(kErrorStoppedForExit, kStoppedForExitText);
    else
      SetError(kErrorPlayTimedOut, "The sound did not finish playing in time and was stopped");
    return;
  }
  worker.join();
  // The play's own result, also when it finished only after the watchdog had fired.
  if (exiting && run->errorCode == kErrorPlayTimedOut)
    SetError(kErrorStoppedForExit, kStoppedForExitText);
  else
    SetError(run->errorCode, run->errorText);
}

void TSoundDevice::Close() {
  leftBehind_->Reap();
  if (!isOpen_) return;
  if (PlayIsStuck()) {
    SetError(kErrorStillPlaying, "The sound output cannot be closed while a write hangs in it");
    return;
  }
  if (output_ != nullptr) {
    if (const int error = output_->Close(); error != 0) {
      SetError(error, output_->ErrorText(error));
      return;
    }
    output_.reset();
  }
  if (file_ != nullptr) {
    const int error = file_->Close();
    // The file is dropped even if closing it failed, so the next Close finds nothing left to shut
    // and can clear the open state.
    file_.reset();
    if (error != 0) {
      SetError(error, SndFile().error_number(error));
      return;
    }
  }
  isOpen_ = false;
  deviceId_ = 0;
  ClearError();
}

void TSoundDevice::SetError(int errorCode, const std::string& errorText) {
  lastError_ = errorCode;
  errorText_ = errorText;
}

bool TSoundDevice::PlayIsStuck() {
  if (stuckRun_ == nullptr) return false;
  if (!stuckRun_->Finished()) return true;
  stuckWorker_.join();
  stuckRun_.reset();
  return false;
}

// Needs a stuck run to be present. The device is left without output and file, so Open marks it
// closed straight afterwards.
void TSoundDevice::LeaveStuckPlayBehind() {
  leftBehind_->SetAside(TStuckPlay{std::move(stuckRun_), std::move(stuckWorker_),
                                   std::move(output_), std::move(file_)});
  stuckRun_.reset();
}

}  // namespace chorvane
