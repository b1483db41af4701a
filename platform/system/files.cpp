/*
 * Answers questions about files, the running program and configuration folders through POSIX calls
 * and std::filesystem, reporting failure in return values. ExecutablePath relies on two
 * function-local statics: the link to read, which tests can redirect, and the fallback path that
 * RememberStartCommand fills in beforehand. The configuration folders are worked out from the
 * environment on each call. The file-name helpers at the end work on the text alone and do not
 * touch the disk.
 */
#include "platform/system/files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/system/files_testing.h"

namespace chorvane {

namespace {

// status is filled in only when this returns true, so callers test the result before they look at
// the mode.
bool StatOf(const std::string& path, struct stat& status) {
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

bool IsAbsolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// Stops at one character so that the root folder survives: /a// becomes /a, but / stays /.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one look the same to callers, and a null pointer never reaches
  // std::string.
  return value ? value : "";
}

std::string AccountHomeFolder() {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A user without an account entry gives a result of 0 with found left null, so both are tested.
  // The strings in entry point into buffer, which is why the folder is returned as a copy.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return {};
  return found->pw_dir ? found->pw_dir : "";
}

// glibc offers the GNU strerror_r, which returns the text; POSIX systems the XSI one, which fills
// the buffer and returns 0. The overloads accept whichever this system has.
[[maybe_unused]] std::string ErrorTextFrom(const char* text, const char*, int) {
  // The GNU function may return a text of its own and leave the buffer untouched, so the pointer
  // is what counts.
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
  std::error_code error;
  try {
    // The error_code overload can still throw when memory runs out, hence the catch.
    std::filesystem::create_directories(path, error);
  } catch (...) {
    return false;
  }
  // Another process may have created the folder meanwhile; what counts is that it is there. When
  // it is not, errno says why the creation failed, not that the folder is missing.
  if (DirectoryExists(path)) return true;
  // Only a code of the generic category is an errno value. It is put back here because the stat in
  // DirectoryExists may have overwritten errno.
  if (error && error.category() == std::generic_category()) errno = error.value();
  return false;
}

bool CreateNewFile(const std::string& path) {
  // O_EXCL fails on any entry of that name, a symbolic link too, whatever it points to.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string FileReadProblem(const std::string& path) {
  // Not blocking: a FIFO in the file's place would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return SysErrorMessage(errno);
  struct stat status;
  // Examines the opened descriptor rather than the path, so the answer holds for the very file
  // that was opened. A folder can be opened for reading too and is turned down here.
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  return regular ? "" : "not a regular file";
}

bool FileIsReadOnly(const std::string& path) {
  struct stat status;
  // Looks at the owner's permission bit alone, so a writable file on a read-only mount does not
  // count as read-only.
  return StatOf(path, status) && (status.st_mode & S_IWUSR) == 0;
}

bool SetFileReadOnly(const std::string& path, bool readOnly) {
  struct stat status;
  if (!StatOf(path, status)) return false;
  // Drops the file type but keeps the set-id and sticky bits, which chmod would otherwise clear.
  // Mode 0664 becomes 0444 when set, and clearing that gives 0644, so the two calls do not undo
  // each other exactly.
  const mode_t permissions = status.st_mode & 07777;
  const mode_t changed =
      readOnly ? permissions & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH} : permissions | S_IWUSR;
  return ::chmod(path.c_str(), changed) == 0;
}

namespace {

const char* const kSelfLink = "/proc/self/exe";

std::string& ExecutableLink() {
  static std::string link = kSelfLink;
  return link;
}

std::string& StartCommandPath() {
  static std::string path;
  return path;
}

std::string ResolveStartCommand(const std::string& argv0) {
  if (argv0.empty()) return {};
  std::error_code error;
  // A failure is not fatal yet: an absolute command or an absolute $PATH entry can be resolved
  // without the working folder.
  const std::filesystem::path workingFolder = std::filesystem::current_path(error);
  if (argv0.find('/') != std::string::npos) {
    if (IsAbsolute(argv0)) return std::filesystem::path(argv0).lexically_normal().string();
    if (error) return {};
    return (workingFolder / argv0).lexically_normal().string();
  }
  // A bare name was found through $PATH, as the shell and execvp look it up.
  const std::string searchPath = EnvironmentValue("PATH");
  // A view into searchPath, which must outlive the loop. With the working folder /w, the value
  // /usr/bin::bin is tried as /usr/bin, /w and /w/bin.
  std::string_view rest = searchPath;
  while (true) {
    const std::size_t colon = rest.find(':');
    std::filesystem::path folder(rest.substr(0, colon));
    if (folder.empty()) folder = ".";  // an empty entry is the working folder
    if (folder.is_relative()) {
      if (error)
        folder.clear();
      else
        folder = workingFolder / folder;
    }
    if (!folder.empty()) {
      const std::filesystem::path candidate = (folder / argv0).lexically_normal();
      struct stat status;
      // The regular-file test is needed because a folder can pass the X_OK check as well.
      if (StatOf(candidate.string(), status) && S_ISREG(status.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate.string();
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace

std::string ExecutablePath() {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(ExecutableLink(), error);
  // A relative target is refused, since its meaning would depend on the working folder.
  if (!error && target.is_absolute()) return target.string();
  return StartCommandPath();
}

void RememberStartCommand(const std::string& argv0) {
  // A command that cannot be resolved stores an empty path, replacing one remembered earlier.
  StartCommandPath() = ResolveStartCommand(argv0);
}

void SetExecutableLinkForTesting(const std::string& linkPath) {
  ExecutableLink() = linkPath;
}

void ResetExecutableLinkForTesting() {
  ExecutableLink() = kSelfLink;
}

std::string ModuleFileName(const void* address) {
  Dl_info info{};
  // Unlike most POSIX calls, dladdr returns 0 for failure.
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

std::string UserConfigFolder() {
  const std::string configHome = EnvironmentValue("XDG_CONFIG_HOME");
  if (IsAbsolute(configHome)) return WithoutTrailingSlashes(configHome);
  std::string home = EnvironmentValue("HOME");
  if (!IsAbsolute(home)) home = AccountHomeFolder();
  if (home.empty()) return {};
  return WithoutTrailingSlashes(home) + (home == "/" ? ".config" : "/.config");
}

std::string SystemConfigFolder() {
  const std::string dirs = EnvironmentValue("XDG_CONFIG_DIRS");
  std::string_view rest = dirs;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // Relative and empty entries are passed over, so etc::/opt/xdg gives /opt/xdg.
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
  // For /a.b/c the last dot is at 2 and the name starts at 5, so ext is appended. For a.tar.gz
  // only .gz is replaced.
  if (dot == std::string::npos || dot < nameStart) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string SysErrorMessage(int errorCode) {
  char buffer[256] = "";
  // The return type of strerror_r picks the ErrorTextFrom overload at compile time.
  return ErrorTextFrom(strerror_r(errorCode, buffer, sizeof buffer), buffer, errorCode);
}

}  // namespace chorvane
