#pragma once
// Keeps the named lock's folder inside a test's temporary home: the test process chooses the home
// and hands it on, through the environment, to the second processes it starts. The program itself
// never reads it from its environment.
#include <cstdlib>
#include <string>

#include "platform/system/namedlock.h"

namespace chorvane::testing_support {

inline constexpr const char* kLockHomeVariable = "CHORVANE_TEST_LOCK_HOME";

inline void UseLockHome(const std::string& home) {
  ::setenv(kLockHomeVariable, home.c_str(), 1);
  SetNamedLockHomeForTesting(home);
}

// In a second process: uses the home its test chose, when it was started by one.
inline void UseLockHomeOfTheStartingTest() {
  const char* value = std::getenv(kLockHomeVariable);
  if (value != nullptr) SetNamedLockHomeForTesting(value);
}

}  // namespace chorvane::testing_support
