/*
 * Holds work that has not returned; Reap joins whatever has finished and closes its outputs.
 */
#include "platform/media/stuckplays_p.h"

#include <utility>

namespace chorvane {

TStuckPlays::~TStuckPlays() {
  Reap();
  for (TStuckPlay& stuck : plays_) {
    stuck.worker.detach();
    static_cast<void>(stuck.output.release());
    static_cast<void>(stuck.file.release());
  }
}

void TStuckPlays::SetAside(TStuckPlay play) {
  plays_.push_back(std::move(play));
}

void TStuckPlays::Reap() {
  std::erase_if(plays_, [](TStuckPlay& stuck) {
    if (!stuck.run->Finished()) return false;
    stuck.worker.join();
    // A play's output is in the entry itself, an open's in its run, so both are looked at.
    for (TSoundOutput* output : {stuck.output.get(), stuck.run->output.get()})
      if (output != nullptr) output->Close();
    return true;
  });
}

}  // namespace chorvane
