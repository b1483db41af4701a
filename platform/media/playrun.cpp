#include "platform/media/playrun_p.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "platform/media/stopforexit.h"
#include "platform/media/waitduty.h"

namespace chorvane {

namespace {

// How often a wait looks at the request to stop for the program's end and does the wait duty: a
// signal handler cannot wake a condition variable, and a twentieth of a second is nothing against
// the end's 2 s or a watchdog's interval.
constexpr std::chrono::milliseconds kExitCheckInterval{50};

}  // namespace

bool TWatchedRun::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  return finishedSignal.wait_for(lock, timeout, [this] { return finished; });
}

bool TWatchedRun::WaitForUnlessExiting(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex);
  for (;;) {
    if (finished) return true;
    if (SoundStopForExitRequested()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto slice =
        std::min<std::chrono::steady_clock::duration>(deadline - now, kExitCheckInterval);
    finishedSignal.wait_for(lock, slice, [this] { return finished; });
    if (finished) return true;
    // What the waiting thread's event loop would do; it may ask for the stop looked at next.
    lock.unlock();
    DoSoundWaitDuty();
    lock.lock();
  }
}

bool TWatchedRun::Finished() {
  std::lock_guard lock(mutex);
  return finished;
}

void TWatchedRun::Finish(int code, const std::string& text) {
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

// Leaves the output stopped, so that the next play can start it again.
TPlayResult Stopped(TSoundOutput& output, TPlayResult result) {
  output.Abort();
  return result;
}

template <typename Sample>
TPlayResult WriteEveryFrame(TSoundOutput& output, TSoundFile& file, TWatchedRun& run,
                            int timedOutCode) {
  std::vector<Sample> buffer(static_cast<size_t>(kFramesPerWrite) * file.info.channels);
  // libsndfile cannot seek in some encodings (GSM 6.10 among them): a file that has not been read
  // yet is played as it stands, and only one played before is wound back.
  if (!file.atStart && SndFile().seek(file.handle, 0, SEEK_SET) < 0)
    return {SndFile().error(file.handle),
            std::string("The sound file cannot be wound back to its start: ") +
                SndFile().strerror(file.handle)};
  if (const int error = output.Start(); error != 0) return {error, output.ErrorText(error)};
  file.atStart = false;

  for (;;) {
    if (run.abortRequested)
      return Stopped(output,
                     {timedOutCode, "The sound did not finish playing in time and was stopped"});
    sf_count_t frames;
    if constexpr (std::is_same_v<Sample, short>)
      frames = SndFile().readf_short(file.handle, buffer.data(), kFramesPerWrite);
    else
      frames = SndFile().readf_float(file.handle, buffer.data(), kFramesPerWrite);
    if (frames <= 0) {
      if (const int error = SndFile().error(file.handle); error != SF_ERR_NO_ERROR)
        return Stopped(output, {error, SndFile().strerror(file.handle)});
      break;
    }
    if (const int error = output.Write(buffer.data(), static_cast<long>(frames)); error != 0)
      return Stopped(output, {error, output.ErrorText(error)});
  }
  // Every frame is written: the drain plays them out even when an abort is asked for meanwhile,
  // and the play reports how that went.
  if (const int error = output.Drain(); error != 0) return {error, output.ErrorText(error)};
  return {};
}

}  // namespace

void PlayOnWorker(TSoundOutput& output, TSoundFile& file, TWatchedRun& run, int timedOutCode,
                  int noResourcesCode) {
  TPlayResult result;
  try {
    result = SampleFormatOf(file.info) == TSampleFormat::Int16
                 ? WriteEveryFrame<short>(output, file, run, timedOutCode)
                 : WriteEveryFrame<float>(output, file, run, timedOutCode);
  } catch (const std::exception& error) {
    result = {noResourcesCode, error.what()};
  } catch (...) {
    result = {noResourcesCode, "The sound output failed"};
  }
  run.Finish(result.errorCode, result.errorText);
}

}  // namespace chorvane
