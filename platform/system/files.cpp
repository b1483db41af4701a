#include "platform/system/files.h"

#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace chorvane {

namespace {

bool StatOf(const std::string& path, struct stat& status) {
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

bool IsAbsolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string AccountHomeFolder() {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return {};
  return found->pw_dir ? found->pw_dir : "";
}

// glibc offers the GNU strerror_r, which returns the text; POSIX systems the XSI one, which fills
// the buffer and returns 0. The overloads accept whichever this system has.
[[maybe_unused]] std::string ErrorTextFrom(const char* text, const char*, int) {
  return text;
}
[[maybe_unused]] std::string ErrorTextFrom(int result, const char* buffer, int errorCode) {
  if (result == 0) return buffer;
  return "Unknown error " + std::to_string(errorCode);
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat status;
  return StatOf(path, status) && !S_ISDIR(status.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat status;
  return StatOf(path, status) && S_ISDIR(status.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  try {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
  } catch (...) {
    return false;
  }
  // Another process may have created the folder meanwhile; what counts is that it is there.
  return DirectoryExists(path);
}

bool FileIsReadOnly(const std::string& path) {
  struct stat status;
  return StatOf(path, status) && (status.st_mode & S_IWUSR) == 0;
}

bool SetFileReadOnly(const std::string& path, bool readOnly) {
  struct stat status;
  if (!StatOf(path, status)) return false;
  const mode_t permissions = status.st_mode & 07777;
  const mode_t changed =
      readOnly ? permissions & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH} : permissions | S_IWUSR;
  return ::chmod(path.c_str(), changed) == 0;
}

std::string ExecutablePath() {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : target.string();
}

std::string WindowsFolder() {
  const std::string configHome = EnvironmentValue("XDG_CONFIG_HOME");
  if (IsAbsolute(configHome)) return WithoutTrailingSlashes(configHome);
  std::string home = EnvironmentValue("HOME");
  if (!IsAbsolute(home)) home = AccountHomeFolder();
  if (home.empty()) return {};
  return WithoutTrailingSlashes(home) + (home == "/" ? ".config" : "/.config");
}

std::string SystemFolder() {
  const std::string dirs = EnvironmentValue("XDG_CONFIG_DIRS");
  std::string_view rest = dirs;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (IsAbsolute(entry)) return WithoutTrailingSlashes(std::string(entry));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return "/etc/xdg";
}

std::string ExtractFilePath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string SysErrorMessage(int errorCode) {
  char buffer[256] = "";
  return ErrorTextFrom(strerror_r(errorCode, buffer, sizeof buffer), buffer, errorCode);
}

}  // namespace chorvane
