// The main window's close, which saves its position and seventeen boxes as 35 keyed writes (each
// opens, locks, reads and, where a value changes, replaces the settings file), beside:
// - Qt's QSettings writing the same 35 keys, changed, into an INI file of the same folder and
//   saving them once (its own lock file and atomic replacement);
// - the floor that key-by-key writing sets: for each of the 35 writes, a kernel lock taken on a
//   lock file, the settings file opened and read, and, for each write that changes a value, one
//   atomic replacement (a new file written and flushed, renamed over it, the folder flushed),
//   without parsing or any check.
// Rounds interleave the kinds, so that a burst of load elsewhere falls on all of them. Prints the
// median, quartiles and extremes of each, in milliseconds.
//
//   bench_close_figures [ROUNDS]      (default 21; run with a temporary HOME and XDG folders)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QSettings>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/frmbells.h"
#include "app/startup.h"
#include "filereplacement.h"
#include "persistence/inifilelink.h"
#include "platform/controls/application.h"
#include "platform/controls/checkbox.h"
#include "platform/system/profilefile_testing.h"

namespace {

using namespace chorvane;
using Clock = std::chrono::steady_clock;

// The keys of the window's save in its order: the position, then the seventeen boxes twice.
const char* const kKeys[] = {"WindowPos", "cbRing", "cb8",  "cb9",  "cb7",  "cb6",
                             "cb12",      "cb13",   "cb11", "cb10", "cb14", "cb16",
                             "cb15",      "cb17",   "cb18", "cb19", "cb20", "cb21"};
constexpr int kWrites = 35;

double Milliseconds(const std::function<void()>& work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct TCloseCount {
  int writes = 0;
  int replacements = 0;
};

// Makes the window with every box set to state and frees it, which saves; answers how long the
// freeing took. With a count, notes how many writes and replacements the save made.
double TimedClose(bool state, std::string* settingsFile = nullptr, TCloseCount* count = nullptr) {
  auto* form = Create<TfrmBells>(nullptr);
  for (int i = 0; i < form->ComponentCount(); ++i)
    if (auto* box = dynamic_cast<TCheckBox*>(form->Components(i))) box->SetChecked(state);
  if (settingsFile != nullptr) *settingsFile = form->IniFileLink->IniFileName();
  std::optional<TScopedRestore> counting;
  if (count != nullptr) {
    counting.emplace(WatchProfileWriteSteps([count](int step) {
      if (step == kProfileStepReadOld) ++count->writes;
      if (step == kProfileStepReplace) ++count->replacements;
    }));
  }
  return Milliseconds([form] { delete form; });
}

double TimedQSettings(const QString& file, bool state) {
  return Milliseconds([&] {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue("WindowPos", state ? "364,748,214,314" : "365,748,214,314");
    for (int write = 1; write < kWrites; ++write)
      settings.setValue(kKeys[write < 18 ? write : write - 17], state ? "TRUE" : "FALSE");
    settings.sync();
    if (settings.status() != QSettings::NoError) std::abort();
  });
}

std::string FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ReadFile(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  char buffer[4096];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
}

// The floor of a save that makes writes keyed writes, of which replacements change the file.
double TimedFloor(const std::string& file, const std::string& lockFile, const std::string& bytes,
                  const TCloseCount& count) {
  return Milliseconds([&] {
    for (int write = 0; write < count.writes; ++write) {
      const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0) std::abort();
      ReadFile(file);
      if (write < count.replacements) ReplaceFile(file, bytes);
      ::close(lock);
    }
  });
}

void Report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  std::printf("%s: median %.2f ms, quartiles %.2f-%.2f ms, min %.2f ms, max %.2f ms (%zu rounds)\n",
              what, (samples[(n - 1) / 2] + samples[n / 2]) / 2, samples[n / 4],
              samples[(3 * n) / 4], samples.front(), samples.back(), n);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  Application.Initialize(argc, argv);
  RegisterProgramClasses();
  std::string settingsFile;
  TimedClose(false, &settingsFile);  // the file and its keys exist from here on
  TCloseCount changedCount;
  TimedClose(true, nullptr, &changedCount);
  TCloseCount unchangedCount;
  TimedClose(true, nullptr, &unchangedCount);

  const std::string folder = std::filesystem::path(settingsFile).parent_path().string();
  const std::string floorFile = folder + "/floor.ini";
  const std::string bytes = FileBytes(settingsFile);
  std::ofstream(floorFile, std::ios::binary) << bytes;
  const std::string lockFile = folder + "/floor.lock";
  const QString qsettingsFile = QString::fromStdString(folder + "/qsettings.ini");
  TimedQSettings(qsettingsFile, true);

  std::vector<double> changed, unchanged, qsettings, changedFloor, unchangedFloor;
  bool state = true;
  for (int round = 0; round < rounds; ++round) {
    state = !state;
    changed.push_back(TimedClose(state));
    changedFloor.push_back(TimedFloor(floorFile, lockFile, bytes, changedCount));
    qsettings.push_back(TimedQSettings(qsettingsFile, state));
    unchanged.push_back(TimedClose(state));
    unchangedFloor.push_back(TimedFloor(floorFile, lockFile, bytes, unchangedCount));
  }
  std::printf(
      "settings file %s; a close with every box changed makes %d writes, %d of which "
      "replace the file; one with nothing changed %d writes, %d replacing\n",
      settingsFile.c_str(), changedCount.writes, changedCount.replacements, unchangedCount.writes,
      unchangedCount.replacements);
  Report("close, every box changed           ", changed);
  Report("  its key-by-key floor              ", changedFloor);
  Report("  QSettings, the same 35 keys, once ", qsettings);
  Report("close, nothing changed (goal <= 1.5)", unchanged);
  Report("  its key-by-key floor              ", unchangedFloor);
  std::filesystem::remove(floorFile);
  std::filesystem::remove(lockFile);
  return 0;
}
