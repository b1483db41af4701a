#pragma once
// Test support for the ALSA host: warm-ups that throw, hang or only note that they ran.
#include <functional>

#include "platform/core/scopedrestore.h"
#include "platform/media/alsahost.h"

namespace chorvane {

// Replaces the warm-up's work; an empty function restores it. Set it before the warm-up starts.
void SetWarmUpForTesting(std::function<void()> warmUp);
// The same for the first chime's warm-up; set it before KeepFirstChimeReady.
void SetFirstChimeWarmUpForTesting(std::function<void()> warmUp);

// The warm-up runs warmUp in place of its work while the guard lives.
[[nodiscard]] inline TScopedRestore ReplaceWarmUp(std::function<void()> warmUp) {
  SetWarmUpForTesting(std::move(warmUp));
  return TScopedRestore([] { SetWarmUpForTesting(nullptr); });
}

// The first chime's warm-up runs warmUp in place of its work while the guard lives.
[[nodiscard]] inline TScopedRestore ReplaceFirstChimeWarmUp(std::function<void()> warmUp) {
  SetFirstChimeWarmUpForTesting(std::move(warmUp));
  return TScopedRestore([] { SetFirstChimeWarmUpForTesting(nullptr); });
}

}  // namespace chorvane
