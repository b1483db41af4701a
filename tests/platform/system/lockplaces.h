#pragma once
// Keeps the named lock's folder inside a test's temporary home: the test process chooses the home
// and hands it on, through the environment, to the second processes it starts. The program itself
// never reads it from its environment.
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/core/scopedrestore.h"
#include "platform/system/namedlock_testing.h"

namespace chorvane::testing_support {

inline constexpr const char* kLockHomeVariable = "CHORVANE_TEST_LOCK_HOME";

inline void UseLockHome(const std::string& home) {
  ::setenv(kLockHomeVariable, home.c_str(), 1);
  SetNamedLockHomeForTesting(home);
}

// The lock folder is made in home, here and in the processes started meanwhile, while the guard
// lives; in the home used before afterwards.
[[nodiscard]] inline TScopedRestore ReplaceLockHome(const std::string& home) {
  const char* value = std::getenv(kLockHomeVariable);
  std::optional<std::string> variable;
  if (value != nullptr) variable = value;
  std::optional<std::string> lockHome = NamedLockHomeForTesting();
  UseLockHome(home);
  return TScopedRestore([variable, lockHome] {
    if (variable) {
      ::setenv(kLockHomeVariable, variable->c_str(), 1);
    } else {
      ::unsetenv(kLockHomeVariable);
    }
    SetNamedLockHomeForTesting(lockHome);
  });
}

// In a second process: uses the home its test chose, when it was started by one.
inline void UseLockHomeOfTheStartingTest() {
  const char* value = std::getenv(kLockHomeVariable);
  if (value != nullptr) SetNamedLockHomeForTesting(value);
}

}  // namespace chorvane::testing_support
