#pragma once
// A place for the INI link's tests: a fresh folder that holds the program's folder (Apps, with a
// stand-in executable chorvane.exe that ExecutablePath reports), the configuration folder that
// stands for the Windows folder (WINDOWS) and the system one (SYSTEM). Restores all on teardown.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "persistence/inifilelink.h"
#include "platform/core/component.h"
#include "platform/system/files_testing.h"

namespace chorvane::linkfixtures {

namespace fs = std::filesystem;

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "chorvane-link-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    fs::create_directories(root_ / "Apps");
    fs::create_directories(root_ / "WINDOWS");
    fs::create_directories(root_ / "SYSTEM");
    SetExecutable(At("Apps/chorvane.exe"));
    std::ofstream(At("Apps/chorvane.exe")) << "program";
    SaveAndSet("XDG_CONFIG_HOME", At("WINDOWS"), savedConfigHome_);
    SaveAndSet("XDG_CONFIG_DIRS", At("SYSTEM"), savedConfigDirs_);
  }
  void TearDown() override {
    ResetExecutableLinkForTesting();
    Restore("XDG_CONFIG_HOME", savedConfigHome_);
    Restore("XDG_CONFIG_DIRS", savedConfigDirs_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Makes ExecutablePath report path, which need not exist.
  void SetExecutable(const std::string& path) {
    std::error_code ignored;
    fs::remove(At("exe-link"), ignored);
    fs::create_symlink(path, At("exe-link"));
    SetExecutableLinkForTesting(At("exe-link"));
  }

  std::string At(const std::string& relative) const { return (root_ / relative).string(); }

  TIniFileLink* NewLink(const std::string& name = "IniFileLink") {
    auto* link = Create<TIniFileLink>(form_.get());
    link->SetName(name);
    return link;
  }

  // A link on a file of its own in the test folder.
  TIniFileLink* LinkOn(const std::string& relative, const std::string& name = "IniFileLink") {
    TIniFileLink* link = NewLink(name);
    link->SetIniFileName(At(relative));
    return link;
  }

  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path root_;
  OwnedComponent<TComponent> form_{Create<TComponent>(nullptr)};

 private:
  static void SaveAndSet(const char* name, const std::string& value,
                         std::optional<std::string>& saved) {
    if (const char* old = std::getenv(name)) saved = old;
    setenv(name, value.c_str(), 1);
  }
  static void Restore(const char* name, const std::optional<std::string>& saved) {
    if (saved)
      setenv(name, saved->c_str(), 1);
    else
      unsetenv(name);
  }

  std::optional<std::string> savedConfigHome_;
  std::optional<std::string> savedConfigDirs_;
};

}  // namespace chorvane::linkfixtures
