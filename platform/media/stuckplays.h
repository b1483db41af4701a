#pragma once
// Plays set aside: a play whose write did not return after the abort keeps its output and file
// until it returns; they are closed afterwards on the device's own thread, never under it.
#include <memory>
#include <thread>
#include <vector>

#include "platform/media/playrun.h"
#include "platform/media/soundfile.h"
#include "platform/media/soundoutput.h"

namespace chorvane {

struct TStuckPlay {
  std::shared_ptr<TPlayRun> run;
  std::thread worker;
  std::unique_ptr<TSoundOutput> output;
  std::unique_ptr<TSoundFile> file;
};

class TStuckPlays {
 public:
  TStuckPlays() = default;
  // Writes that still hang keep what they write to and read from for the rest of the process:
  // freeing it under them would be worse than holding it.
  ~TStuckPlays();
  TStuckPlays(const TStuckPlays&) = delete;
  TStuckPlays& operator=(const TStuckPlays&) = delete;

  void SetAside(TStuckPlay play);
  // Closes the outputs of stuck plays that have returned since.
  void Reap();

 private:
  std::vector<TStuckPlay> plays_;
};

}  // namespace chorvane
