// Runs every test inside an isolated home: a temporary HOME and XDG folders, and a default ALSA
// device that writes into a file, so no test touches a real user's files or plays to a speaker.
//
// The build says how much of the platform the tested library has (tests/CMakeLists.txt):
// CHORVANE_TEST_APPLICATION is 0 below Qt, 1 for Qt Core's application and 2 for the widgets';
// CHORVANE_TEST_LOCK_PLACES is 1 where the named lock is linked.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#if CHORVANE_TEST_APPLICATION == 2
#include <QApplication>
#elif CHORVANE_TEST_APPLICATION == 1
#include <QCoreApplication>
#endif
#if CHORVANE_TEST_LOCK_PLACES
#include "tests/platform/system/lockplaces.h"
#endif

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
#if CHORVANE_TEST_LOCK_PLACES
  // The lock folder is made in the home of the password database, not $HOME: point it here.
  chorvane::testing_support::UseLockHome(home.string());
#endif
  return home;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path home = MakeIsolatedHome();
  // The program's units always run after the toolkit has switched the process to the user's
  // locale; a library tested without the toolkit gets the same, so a Turkish run means something.
  std::setlocale(LC_ALL, "");
  testing::InitGoogleTest(&argc, argv);
#if CHORVANE_TEST_APPLICATION == 2
  QApplication application(argc, argv);
#elif CHORVANE_TEST_APPLICATION == 1
  QCoreApplication application(argc, argv);
#endif
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
