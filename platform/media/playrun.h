#pragma once
// One play of a sound file on a worker thread: writing every frame to the output and draining it,
// and what the worker shares with the watchdog that waits for it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/media/soundfile.h"
#include "platform/media/soundoutput.h"

namespace chorvane {

// What a play and its watchdog share. The worker may outlive the Play call that started it.
struct TPlayRun {
  std::mutex mutex;
  std::condition_variable finishedSignal;
  bool finished = false;
  std::atomic<bool> abortRequested{false};
  int errorCode = 0;
  std::string errorText;

  bool WaitFor(std::chrono::milliseconds timeout);
  bool Finished();
  // False when the writer finished in the meantime, so a play that made it is not called late.
  bool RequestAbort();
  void Finish(int code, const std::string& text);
};

// The worker's body: plays the file from its start to its end, or until an abort is requested,
// and files the result in the run. Raises nothing.
void PlayOnWorker(TSoundOutput& output, TSoundFile& file, TPlayRun& run);

}  // namespace chorvane
