#include "platform/media/playrun.h"

#include <type_traits>
#include <vector>

#include "platform/media/sounddevice.h"

namespace chorvane {

bool TPlayRun::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  return finishedSignal.wait_for(lock, timeout, [this] { return finished; });
}

bool TPlayRun::Finished() {
  std::lock_guard lock(mutex);
  return finished;
}

bool TPlayRun::RequestAbort() {
  std::lock_guard lock(mutex);
  if (finished) return false;
  abortRequested = true;
  return true;
}

void TPlayRun::Finish(int code, const std::string& text) {
  {
    std::lock_guard lock(mutex);
    errorCode = code;
    errorText = text;
    finished = true;
  }
  finishedSignal.notify_all();
}

namespace {

constexpr long kFramesPerWrite = 4096;

struct TPlayResult {
  int errorCode = 0;
  std::string errorText;
};

template <typename Sample>
TPlayResult WriteEveryFrame(TSoundOutput& output, TSoundFile& file, TPlayRun& run) {
  std::vector<Sample> buffer(static_cast<size_t>(kFramesPerWrite) * file.info.channels);
  if (SndFile().seek(file.handle, 0, SEEK_SET) < 0)
    return {SndFile().error(file.handle), SndFile().strerror(file.handle)};
  if (const int error = output.Start(); error != 0) return {error, output.ErrorText(error)};

  TPlayResult result;
  while (!run.abortRequested) {
    sf_count_t frames;
    if constexpr (std::is_same_v<Sample, short>)
      frames = SndFile().readf_short(file.handle, buffer.data(), kFramesPerWrite);
    else
      frames = SndFile().readf_float(file.handle, buffer.data(), kFramesPerWrite);
    if (frames <= 0) {
      if (const int error = SndFile().error(file.handle); error != SF_ERR_NO_ERROR)
        result = {error, SndFile().strerror(file.handle)};
      break;
    }
    if (const int error = output.Write(buffer.data(), static_cast<long>(frames)); error != 0) {
      result = {error, output.ErrorText(error)};
      break;
    }
  }
  if (result.errorCode != 0 || run.abortRequested) {
    // Leaves the output stopped, so that the next play can start it again.
    output.Abort();
    return result;
  }
  if (const int error = output.Drain(); error != 0) return {error, output.ErrorText(error)};
  return result;
}

}  // namespace

void PlayOnWorker(TSoundOutput& output, TSoundFile& file, TPlayRun& run) {
  TPlayResult result;
  try {
    result = SampleFormatOf(file.info) == TSampleFormat::Int16
                 ? WriteEveryFrame<short>(output, file, run)
                 : WriteEveryFrame<float>(output, file, run);
  } catch (const std::exception& error) {
    result = {TSoundDevice::kErrorNoResources, error.what()};
  }
  run.Finish(result.errorCode, result.errorText);
}

}  // namespace chorvane
