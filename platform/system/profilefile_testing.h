#pragma once
// Test support for the settings file's writer: see each step of a write (and end the process at
// one of them), and write as on a file system without unnamed temporary files.
#include <functional>

#include "platform/core/scopedrestore.h"
#include "platform/system/profilefile.h"

namespace chorvane {

// The steps of a write, in order; a write in place takes only some of them. The step hook is
// called as each step begins, so that a test can end the process at any one of them.
enum ProfileWriteStep : int {
  kProfileStepReadOld = 1,
  kProfileStepCreateTemp,
  kProfileStepKeepOwnerAndMode,
  kProfileStepWriteFirstHalf,
  kProfileStepWriteRest,
  kProfileStepSyncFile,
  kProfileStepNameTemp,
  kProfileStepReplace,
  kProfileStepSyncFolder,
  kProfileStepWritten,
};
inline constexpr int kProfileWriteStepCount = kProfileStepWritten;

// Whether writes may use unnamed temporary files (the default) or only named ones, as on a file
// system without them.
void SetProfileUnnamedTempsForTesting(bool allowed);

// Calls hook with each step of every write of this process; an empty hook stops it.
void SetProfileWriteStepHookForTesting(std::function<void(int step)> hook);

// Every write of this process calls hook at each step while the guard lives.
[[nodiscard]] inline TScopedRestore WatchProfileWriteSteps(std::function<void(int step)> hook) {
  SetProfileWriteStepHookForTesting(std::move(hook));
  return TScopedRestore([] { SetProfileWriteStepHookForTesting(nullptr); });
}

// Writes use named temporary files only while the guard lives, as on a file system without
// unnamed ones.
[[nodiscard]] inline TScopedRestore WriteWithNamedTempsOnly() {
  SetProfileUnnamedTempsForTesting(false);
  return TScopedRestore([] { SetProfileUnnamedTempsForTesting(true); });
}

}  // namespace chorvane
