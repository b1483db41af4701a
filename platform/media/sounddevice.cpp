#include "platform/media/sounddevice.h"

#include <atomic>
#include <system_error>
#include <utility>

#include "platform/media/playrun.h"
#include "platform/media/soundfile.h"

namespace chorvane {

namespace {

int NextDeviceId() {
  static std::atomic<unsigned> opened{0};
  return static_cast<int>(opened.fetch_add(1) % 0x7FFF) + 1;
}

std::string Quoted(const std::string& fileName) {
  return "\"" + fileName + "\"";
}

}  // namespace

TSoundDevice::TSoundDevice(std::chrono::milliseconds playAllowance,
                           TSoundOutputFactory outputFactory)
    : playAllowance_(playAllowance), outputFactory_(std::move(outputFactory)) {}

TSoundDevice::~TSoundDevice() {
  Close();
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

  auto file = std::make_unique<TSoundFile>();
  file->handle = SndFile().open(fileName.c_str(), SFM_READ, &file->info);
  if (file->handle == nullptr) {
    const int error = SndFile().error(nullptr);
    const std::string text = SndFile().strerror(nullptr);
    SetError(error, text);
    throw EMediaError("Cannot open the sound file " + Quoted(fileName) + ": " + text, error);
  }

  const TSoundFormat format{file->info.samplerate, file->info.channels, SampleFormatOf(file->info)};
  std::unique_ptr<TSoundOutput> output;
  try {
    output = outputFactory_(format);
  } catch (const EMediaError& error) {
    SetError(error.ErrorCode(), error.what());
    throw EMediaError(
        "Cannot open a sound output for the file " + Quoted(fileName) + ": " + error.what(),
        error.ErrorCode());
  }
  if (output == nullptr) {
    SetError(kErrorNoResources, "No sound output was given");
    throw EMediaError("Cannot open a sound output for the file " + Quoted(fileName),
                      kErrorNoResources);
  }

  file_ = std::move(file);
  output_ = std::move(output);
  isOpen_ = true;
  deviceId_ = NextDeviceId();
  ClearError();
}

void TSoundDevice::Play() {
  if (!isOpen_) throw EMediaError("No sound file is open to play");
  leftBehind_.Reap();
  if (PlayIsStuck()) {
    SetError(kErrorStillPlaying, "The previous play is still writing to the sound output");
    return;
  }
  if (output_ == nullptr || file_ == nullptr) {
    SetError(kErrorHalfClosed, "The sound device was left half closed and must be opened again");
    return;
  }

  auto run = std::make_shared<TPlayRun>();
  std::thread worker;
  try {
    worker = std::thread(
        [run, output = output_.get(), file = file_.get()] { PlayOnWorker(*output, *file, *run); });
  } catch (const std::system_error& error) {
    SetError(kErrorNoResources, error.what());
    return;
  }

  bool finished = run->WaitFor(LengthOf(file_->info) + playAllowance_);
  bool timedOut = false;
  if (!finished && run->RequestAbort()) {
    timedOut = true;
    output_->Abort();
    finished = run->WaitFor(kAbortGrace);
  }
  const std::string timedOutText = "The sound did not finish playing in time and was stopped";
  if (!finished) {
    stuckRun_ = run;
    stuckWorker_ = std::move(worker);
    SetError(kErrorPlayTimedOut, timedOutText);
    return;
  }
  worker.join();
  if (timedOut)
    SetError(kErrorPlayTimedOut, timedOutText);
  else
    SetError(run->errorCode, run->errorText);
}

void TSoundDevice::Close() {
  leftBehind_.Reap();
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

void TSoundDevice::LeaveStuckPlayBehind() {
  leftBehind_.SetAside(TStuckPlay{std::move(stuckRun_), std::move(stuckWorker_), std::move(output_),
                                  std::move(file_)});
  stuckRun_.reset();
}

}  // namespace chorvane
