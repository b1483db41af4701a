/*
 * Tells a form designer from an ordinary program by file names alone. InsideDevelopmentEnvironment
 * feeds the module's name, the executable's name and the configured designer name to
 * IsDevelopmentEnvironment and caches the answer, while a mutex guards the configured name between
 * threads.
 */
#include "framework/developmentenvironment.h"

#include <mutex>
#include <string_view>

#include "platform/core/asciistrings.h"
#include "platform/system/files.h"

namespace chorvane {

namespace {

std::mutex developmentMutex;
std::string developmentExeName = "chorvane-designer";  // guarded by developmentMutex

// The file of the module that holds this code: the executable, or the library it was built into.
std::string ThisModuleFileName() {
  return ModuleFileName(reinterpret_cast<const void*>(&InsideDevelopmentEnvironment));
}

bool EndsWithText(const std::string& name, const std::string& suffix) {
  // The size test comes first because the unsigned subtraction would wrap around for a name
  // shorter than the suffix.
  return name.size() >= suffix.size() &&
         SameText(std::string_view(name).substr(name.size() - suffix.size()), suffix);
}

}  // namespace

std::string DevelopmentEnvironmentExeName() {
  std::lock_guard lock(developmentMutex);
  return developmentExeName;
}

void SetDevelopmentEnvironmentExeName(const std::string& exeName) {
  std::lock_guard lock(developmentMutex);
  developmentExeName = exeName;
}

bool IsDevelopmentEnvironment(const std::string& moduleFileName, const std::string& exeFileName,
                              const std::string& developmentExeName) {
  if (EndsWithText(moduleFileName, "PL")) return true;
  // An empty suffix matches every name, so an empty setting is ruled out before the comparison.
  return !developmentExeName.empty() && EndsWithText(exeFileName, developmentExeName);
}

bool InsideDevelopmentEnvironment() {
  static const bool inside = IsDevelopmentEnvironment(ThisModuleFileName(), ExecutablePath(),
                                                      DevelopmentEnvironmentExeName());
  return inside;
}

}  // namespace chorvane
