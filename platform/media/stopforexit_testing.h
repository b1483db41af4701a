#pragma once
// Test support for the stop for exit, which otherwise stays for the rest of the process.
#include "platform/core/scopedrestore.h"
#include "platform/media/stopforexit.h"

namespace chorvane {

// Lets plays run again; LiftSoundStopForExitAtEnd is the way to use it.
void ResetSoundStopForExitForTesting() noexcept;

// A stop for exit requested while the guard lives is lifted when it goes, for tests that stop a
// play and go on in the same process.
[[nodiscard]] inline TScopedRestore LiftSoundStopForExitAtEnd() {
  return TScopedRestore(&ResetSoundStopForExitForTesting);
}

}  // namespace chorvane
