#pragma once
// Keeps the named lock's folder inside a test's temporary home: the test process chooses the
// places and hands them on, through the environment, to the second processes it starts. The
// program itself never reads them from its environment.
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/system/namedlock.h"

namespace chorvane::testing_support {

inline constexpr const char* kLockPlacesVariable = "CHORVANE_TEST_LOCK_PLACES";

// The places within a test home: its "runtime" folder, the home itself and its "tmp" folder.
inline NamedLockPlaces LockPlacesIn(const std::string& home) {
  return {home + "/runtime", home, home + "/tmp"};
}

inline void UseLockPlaces(const NamedLockPlaces& places) {
  const std::string value = places.runtime + "\n" + places.home + "\n" + places.temporary;
  ::setenv(kLockPlacesVariable, value.c_str(), 1);
  SetNamedLockPlacesForTesting(places);
}

// In a second process: uses the places its test chose, when it was started by one.
inline void UseLockPlacesOfTheStartingTest() {
  const char* value = std::getenv(kLockPlacesVariable);
  if (value == nullptr) return;
  std::istringstream lines(value);
  NamedLockPlaces places;
  std::getline(lines, places.runtime);
  std::getline(lines, places.home);
  std::getline(lines, places.temporary);
  SetNamedLockPlacesForTesting(places);
}

}  // namespace chorvane::testing_support
