// A second process for the settings file's and the named lock's tests, which start it:
//
//   profile_lock_run write-and-die FILE STEP SECTION KEY VALUE [named]
//       writes the value and kills itself with SIGKILL as the write reaches STEP; with "named",
//       through a named temporary file, as on a file system without unnamed ones
//   profile_lock_run write-loop FILE [named]
//       writes "writing", then sets [s] k to "short" and "a much longer value" in turn until killed
//   profile_lock_run add FILE LOCK TIMES
//       TIMES times: takes LOCK, adds 1 to the integer [counter] value, gives LOCK back; writes
//       how long each wait for LOCK took, in microseconds, one line each
//   profile_lock_run folder
//       writes the lock folder
//   profile_lock_run hold LOCK
//       takes LOCK, writes "held", and keeps it until killed
//   profile_lock_run try LOCK MILLISECONDS
//       exits 0 when it obtains LOCK within the time, 1 when it does not
// Any other failure exits 2 with a message on stderr. Started by a test, it takes the lock folder
// from the home that test chose.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "platform/system/namedlock.h"
#include "platform/system/profilefile_testing.h"
#include "tests/platform/system/lockplaces.h"

namespace {

using namespace chorvane;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

int WriteAndDie(const std::string& file, int step, const std::string& section,
                const std::string& key, const std::string& value, bool named) {
  // The process ends at the step, so the guards only ever stand for the whole run.
  std::optional<TScopedRestore> namedOnly;
  if (named) namedOnly.emplace(WriteWithNamedTempsOnly());
  const TScopedRestore dieAtStep = WatchProfileWriteSteps([step](int reached) {
    if (reached == step) ::raise(SIGKILL);
  });
  TIniFile(file).WriteString(section, key, value);
  return 0;
}

int WriteLoop(const std::string& file, bool named) {
  std::optional<TScopedRestore> namedOnly;
  if (named) namedOnly.emplace(WriteWithNamedTempsOnly());
  TIniFile profile(file);
  std::printf("writing\n");
  std::fflush(stdout);
  for (bool shortOne = true;; shortOne = !shortOne)
    profile.WriteString("s", "k", shortOne ? "short" : "a much longer value");
}

int Add(const std::string& file, const std::string& lockName, int times) {
  TIniFile profile(file);
  TNamedLock lock(lockName);
  for (int i = 0; i < times; ++i) {
    const auto start = steady_clock::now();
    if (!lock.Wait(milliseconds(120000))) {
      std::fprintf(stderr, "profile_lock_run: the lock stayed busy\n");
      return 2;
    }
    const auto waited = steady_clock::now() - start;
    profile.WriteInteger("counter", "value", profile.ReadInteger("counter", "value", 0) + 1);
    lock.Release();
    std::printf("%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(waited).count()));
  }
  std::fflush(stdout);
  return 0;
}

int Hold(const std::string& lockName) {
  TNamedLock lock(lockName);
  if (!lock.Wait(milliseconds(120000))) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  while (true) ::pause();
}

int Try(const std::string& lockName, int ms) {
  TNamedLock lock(lockName);
  return lock.Wait(milliseconds(ms)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  chorvane::testing_support::UseLockHomeOfTheStartingTest();
  const std::string scenario = argc > 1 ? argv[1] : "";
  try {
    if (scenario == "write-and-die" && (argc == 7 || argc == 8))
      return WriteAndDie(argv[2], std::atoi(argv[3]), argv[4], argv[5], argv[6],
                         argc == 8 && std::string(argv[7]) == "named");
    if (scenario == "write-loop" && (argc == 3 || argc == 4))
      return WriteLoop(argv[2], argc == 4 && std::string(argv[3]) == "named");
    if (scenario == "add" && argc == 5) return Add(argv[2], argv[3], std::atoi(argv[4]));
    if (scenario == "hold" && argc == 3) return Hold(argv[2]);
    if (scenario == "try" && argc == 4) return Try(argv[2], std::atoi(argv[3]));
    if (scenario == "folder" && argc == 2)
      return std::printf("%s\n", NamedLockFolder().c_str()) < 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "profile_lock_run: %s\n", error.what());
    return 2;
  }
  std::fprintf(stderr, "profile_lock_run: unknown scenario or arguments\n");
  return 2;
}
