#pragma once
// Test support for the named lock: a lock folder inside a test's own home, and a file system that
// refuses locks.
#include <optional>
#include <string>

#include "platform/core/scopedrestore.h"
#include "platform/system/namedlock.h"

namespace chorvane {

// The home the lock folder is made in, in place of the password database's; none restores that.
void SetNamedLockHomeForTesting(std::optional<std::string> home);
std::optional<std::string> NamedLockHomeForTesting();
// Every lock attempt fails with this error number (0: none), as on a file system without locks.
void SetNamedLockFailureForTesting(int error);

// The lock folder is made in home while the guard lives, and where it was made before afterwards.
[[nodiscard]] inline TScopedRestore ReplaceNamedLockHome(const std::string& home) {
  std::optional<std::string> before = NamedLockHomeForTesting();
  SetNamedLockHomeForTesting(home);
  return TScopedRestore([before] { SetNamedLockHomeForTesting(before); });
}

// Every lock attempt fails with error while the guard lives.
[[nodiscard]] inline TScopedRestore ReplaceNamedLockFailure(int error) {
  SetNamedLockFailureForTesting(error);
  return TScopedRestore([] { SetNamedLockFailureForTesting(0); });
}

}  // namespace chorvane
