#pragma once
// Test support for the media player: listen to what players play instead of a sound device.
#include "platform/controls/mediaplayer.h"
#include "platform/core/scopedrestore.h"
#include "platform/media/soundoutput.h"

namespace chorvane {

// Players created from now on play into outputs that factory opens instead of the default device,
// until ResetSoundOutputForTesting; ReplaceSoundOutput is the way to use it.
void SetSoundOutputForTesting(TSoundOutputFactory factory);
void ResetSoundOutputForTesting();

// Players created while the guard lives play into outputs that factory opens.
[[nodiscard]] inline TScopedRestore ReplaceSoundOutput(TSoundOutputFactory factory) {
  SetSoundOutputForTesting(std::move(factory));
  return TScopedRestore(&ResetSoundOutputForTesting);
}

}  // namespace chorvane
