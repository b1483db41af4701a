#include "platform/controls/shellopen.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>
#include <functional>
#include <utility>

#include "platform/controls/shellopen_testing.h"

namespace chorvane {

namespace {

std::function<bool(const std::string&)>& ShellOpenHook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}

}  // namespace

bool ShellOpen(const std::string& path) {
  if (const std::function<bool(const std::string&)>& hook = ShellOpenHook()) return hook(path);
  // A file address keeps every byte of the path; "#" or "?" in a name do not start other parts.
  return QDesktopServices::openUrl(
      QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
}

void SetShellOpenForTesting(std::function<bool(const std::string& path)> hook) {
  ShellOpenHook() = std::move(hook);
}

void ResetShellOpenForTesting() {
  ShellOpenHook() = nullptr;
}

}  // namespace chorvane
