/*
 * Builds and writes trace lines. DebugTrace filters on the flags, then under one mutex works out
 * the indentation and writes the line to standard error and, if asked, the log, so lines from
 * different threads neither mix nor change order between the two.
 */
#include "framework/tpdbg.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/controls/application.h"
#include "platform/core/component.h"
#include "platform/system/files.h"
#include "platform/system/thread.h"

namespace chorvane {

std::atomic<std::uint16_t> DebugFlags{0};

namespace {

std::mutex traceMutex;
int traceDepth = 0;  // guarded by traceMutex

std::string ComponentPath(const TComponent* component) {
  if (component == nullptr) return std::string();
  // Unnamed components go by their class name and unnamed owners are left out; a component Load
  // owned by Main gives "Main.Load".
  std::string path = component->Name().empty() ? component->ClassName() : component->Name();
  if (const TComponent* owner = component->Owner(); owner != nullptr && !owner->Name().empty())
    path = owner->Name() + "." + path;
  return path;
}

void AppendToLog(const std::string& line) {
  const std::string fileName = DebugLogFileName();
  std::string folder = ExtractFilePath(fileName);
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  if (!ForceDirectories(folder)) return;
  if (std::FILE* log = std::fopen(fileName.c_str(), "a")) {
    std::fputs(line.c_str(), log);
    std::fclose(log);
  }
}

}  // namespace

std::string DebugLogFileName() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state != nullptr && state[0] == '/') {
    folder = state;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home != nullptr ? home : "") + "/.local/state";
  }
  return folder + "/chorvane/debug.log";
}

void DebugTrace(const TComponent* component, const std::string& text) noexcept {
  const std::uint16_t flags = DebugFlags.load();
  if ((flags & dfTrace) == 0) return;
  try {
    if (component != nullptr && component->HasState(TComponentStateFlag::csDesigning) &&
        (flags & dfDesigning) == 0)
      return;
    std::string line;
    {
      std::lock_guard lock(traceMutex);
      // A closing text steps back before its line is indented, an opening one steps in only
      // afterwards, so the pair lines up: from depth 1, "+Update" and "-Update= TRUE" both get two
      // spaces and lines between them four.
      if (!text.empty() && text[0] == '-' && traceDepth > 0) --traceDepth;
      line.assign(static_cast<std::size_t>(traceDepth) * 2, ' ');
      if (!text.empty() && text[0] == '+') ++traceDepth;
      const std::string path = ComponentPath(component);
      if (!path.empty()) line += path + ": ";
      line += text + "\n";
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
      if ((flags & dfLogFile) != 0) AppendToLog(line);
    }
    // This runs after the lock is released: an event handled here may trace in turn, and
    // std::mutex cannot be locked twice by one thread.
    if ((flags & dfProcessMessages) != 0 && TThread::IsGuiThread()) Application.ProcessMessages();
  } catch (...) {
    // A trace line that cannot be made or written is dropped.
  }
}

}  // namespace chorvane
