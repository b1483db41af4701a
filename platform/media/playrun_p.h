#pragma once
// Work on a sound that may hang in a library, done on a worker thread while the device's thread
// waits for it with a deadline: opening a file and its output, and playing the file to its end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/soundfile_p.h"
#include "platform/media/soundoutput.h"

namespace chorvane {

// What a worker and the watchdog waiting for it share. The worker may outlive the wait, so both
// hold it. The watchdog never touches the output: it only asks the worker to stop.
struct TWatchedRun {
  std::mutex mutex;
  std::condition_variable finishedSignal;
  bool finished = false;
  std::atomic<bool> abortRequested{false};
  // The worker's result, read once it has finished.
  int errorCode = 0;
  std::string errorText;
  // An open's: what it opened, both or neither, and the message to raise when it failed.
  std::string failureMessage;
  std::unique_ptr<TSoundFile> file;
  std::unique_ptr<TSoundOutput> output;

  // Whether the worker finished within the timeout.
  bool WaitFor(std::chrono::milliseconds timeout);
  // The same, but gives up at once when the program is ending (RequestSoundStopForExit).
  bool WaitForUnlessExiting(std::chrono::milliseconds timeout);
  bool Finished();
  // Asks a play to stop before its next write; one that has written everything drains anyway.
  void RequestAbort() { abortRequested = true; }
  void Finish(int code, const std::string& text);
};

// The play's worker: plays the file from its start to its end, or until an abort is asked for,
// and files its own result in the run; a play stopped by the abort reports timedOutCode. Acts on
// the output alone.
void PlayOnWorker(TSoundOutput& output, TSoundFile& file, TWatchedRun& run, int timedOutCode,
                  int noResourcesCode);

}  // namespace chorvane
