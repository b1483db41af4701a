// Time from the deciding timer tick to the first frame that reaches the sound device.
//
//   first_frame STAMP_FILE [ROUNDS] [--each] [--unactivated]
//
// The default ALSA device must lead each stream to first_byte_stamp, which appends the monotonic
// time (nanoseconds) at which the stream's first byte arrives to STAMP_FILE (run.sh and sound.sh
// set that up). Each round rings 1 pm of its own day with the real chime beside this executable,
// claiming it in a record of rung hours that each run starts afresh; the first round is the first
// chime after start. --each prints every round's time and whether libsndfile was
// loaded before the first chime. The window has its first activation, as the program's has on
// showing, unless --unactivated: then nothing asks for the chime to be made ready ahead.
#include <time.h>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/frmbells.h"
#include "app/startup.h"
#include "platform/controls/application.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/timer.h"
#include "platform/system/clock_testing.h"

namespace {

// CLOCK_MONOTONIC, as the stamps.
long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool IsMapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find(library) != std::string::npos;
}

// What first_byte_stamp noted: each stream's first byte, and how many streams it read to the end.
struct TStamps {
  std::vector<long long> arrivals;
  std::size_t ends = 0;
};

TStamps Stamps(const std::string& path) {
  TStamps stamps;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line == "end")
      ++stamps.ends;
    else if (!line.empty())
      stamps.arrivals.push_back(std::stoll(line));
  }
  return stamps;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace chorvane;
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_frame STAMP_FILE [ROUNDS] [--each] [--unactivated]\n");
    return 2;
  }
  const std::string stampFile = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::stoi(argv[2])) : 20;
  bool each = false;
  bool activated = true;
  for (int i = 3; i < argc; ++i) {
    each = each || std::strcmp(argv[i], "--each") == 0;
    activated = activated && std::strcmp(argv[i], "--unactivated") != 0;
  }
  Application.Initialize(argc, argv);
  RegisterProgramClasses();
  OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
  form->cbRing->SetChecked(true);
  dynamic_cast<TCheckBox*>(form->FindComponent("cb13"))->SetChecked(true);
  SetClockForTesting([] { return QDateTime(QDate(2026, 12, 15), QTime(13, 0, 10)); });
  // 1 pm of each day rings once: every round claims a day of its own in a record of this run.
  std::filesystem::remove(form->RungHoursFileName());
  if (activated) {
    form->FormActivate(form.get());
    // The rounds' ticks are the bench's own.
    form->Timer1->SetEnabled(false);
  }
  // The first tick comes 50 seconds after start; give the window's start-up work its time.
  QEventLoop settle;
  QTimer::singleShot(3000, &settle, &QEventLoop::quit);
  settle.exec();

  if (each)
    std::printf("libsndfile loaded before the first chime: %s\n",
                IsMapped("libsndfile") ? "yes" : "no");
  std::vector<double> latencies;
  for (int round = 0; round < rounds; ++round) {
    RangThisHour = false;
    SetClockForTesting(
        [round] { return QDateTime(QDate(2026, 12, 15).addDays(round), QTime(13, 0, 10)); });
    // The reader must have finished the last stream, or this one would run into it.
    TStamps stamps = Stamps(stampFile);
    for (int wait = 0; wait < 400 && stamps.ends < stamps.arrivals.size(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stamps = Stamps(stampFile);
    }
    if (stamps.ends < stamps.arrivals.size()) {
      std::fprintf(stderr, "round %d: the last stream never ended at the device\n", round);
      return 1;
    }
    const std::size_t before = stamps.arrivals.size();
    const long long tick = MonotonicNanoseconds();
    form->Timer1Timer(form->Timer1);
    for (int wait = 0; wait < 400 && stamps.arrivals.size() <= before; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stamps = Stamps(stampFile);
    }
    if (stamps.arrivals.size() <= before) {
      std::fprintf(stderr, "round %d: no frame reached the device\n", round);
      return 1;
    }
    latencies.push_back(static_cast<double>(stamps.arrivals[before] - tick) / 1e6);
    if (each) std::printf("round %d: %.3f ms\n", round, latencies.back());
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("tick to first frame over %d rounds: median %.2f ms, min %.2f ms, max %.2f ms\n",
              rounds, latencies[latencies.size() / 2], latencies.front(), latencies.back());
  return 0;
}
