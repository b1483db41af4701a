#pragma once
// Work set aside: a play whose write did not return after the abort, or an open that did not
// return in time, keeps what it uses until it returns; its output is closed afterwards on the
// device's own thread, never under it.
#include <memory>
#include <thread>
#include <vector>

#include "platform/media/playrun_p.h"
#include "platform/media/soundfile_p.h"
#include "platform/media/soundoutput.h"

namespace chorvane {

struct TStuckPlay {
  std::shared_ptr<TWatchedRun> run;
  std::thread worker;
  // A play's output and file; an open keeps what it opens in its run.
  std::unique_ptr<TSoundOutput> output;
  std::unique_ptr<TSoundFile> file;
};

class TStuckPlays {
 public:
  TStuckPlays() = default;
  // Work that still hangs keeps what it writes to and reads from for the rest of the process:
  // freeing it under the worker would be worse than holding it. Nothing waits for the worker.
  ~TStuckPlays();
  TStuckPlays(const TStuckPlays&) = delete;
  TStuckPlays& operator=(const TStuckPlays&) = delete;

  void SetAside(TStuckPlay play);
  // Closes the outputs of work that has returned since.
  void Reap();

 private:
  std::vector<TStuckPlay> plays_;
};

}  // namespace chorvane
