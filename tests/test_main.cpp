// Runs every test inside an isolated home: a temporary HOME and XDG folders, and a default ALSA
// device that writes into a file, so no test touches a real user's files or plays to a speaker.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/system/lockplaces.h"

namespace {

std::filesystem::path MakeIsolatedHome() {
  std::string templ = (std::filesystem::temp_directory_path() / "chorvane-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  std::filesystem::path home = templ;
  for (const char* sub : {"config", "runtime", "xdg", "captures"})
    std::filesystem::create_directories(home / sub);
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  std::ofstream(home / ".asoundrc")
      << "pcm.!default { type file; slave.pcm { type null }; file \""
      << (home / "captures" / "last.raw").string() << "\"; format \"raw\" }\n";
  // ALSA reads that file alone: no sound card, sound server or plugin of the machine is probed.
  setenv("ALSA_CONFIG_PATH", (home / ".asoundrc").c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (home / "xdg").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The lock folder is chosen from the system's folders, not the environment: point it here.
  chorvane::testing_support::UseLockPlaces(chorvane::testing_support::LockPlacesIn(home.string()));
  return home;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path home = MakeIsolatedHome();
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
