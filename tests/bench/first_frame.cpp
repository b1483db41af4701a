// Time from the deciding timer tick to the first frame that reaches the sound device.
//
// The default ALSA device must pipe each stream into a program that appends the wall-clock time
// (nanoseconds) at which the stream's first byte arrives to the file named by the first argument
// (run.sh sets that up). Each round rings 1 pm with the real chime beside this executable.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/frmbells.h"
#include "app/startup.h"
#include "platform/controls/application.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/timer.h"
#include "platform/system/clock.h"

namespace {

long long WallNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<long long> Stamps(const std::string& path) {
  std::vector<long long> stamps;
  std::ifstream in(path);
  for (long long stamp = 0; in >> stamp;) stamps.push_back(stamp);
  return stamps;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace chorvane;
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_frame STAMP_FILE [ROUNDS]\n");
    return 2;
  }
  const std::string stampFile = argv[1];
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 20;
  Application.Initialize(argc, argv);
  RegisterProgramClasses();
  OwnedComponent<TfrmBells> form(Create<TfrmBells>(nullptr));
  form->cbRing->SetChecked(true);
  dynamic_cast<TCheckBox*>(form->FindComponent("cb13"))->SetChecked(true);
  SetClockForTesting([] { return QDateTime(QDate(2026, 12, 15), QTime(13, 0, 10)); });
  // The first tick comes 50 seconds after start; give the window's start-up work its time.
  QEventLoop settle;
  QTimer::singleShot(3000, &settle, &QEventLoop::quit);
  settle.exec();

  std::vector<double> latencies;
  for (int round = 0; round < rounds; ++round) {
    RangThisHour = false;
    const std::size_t before = Stamps(stampFile).size();
    const long long tick = WallNanoseconds();
    form->Timer1Timer(form->Timer1);
    std::vector<long long> stamps;
    for (int wait = 0; wait < 200 && (stamps = Stamps(stampFile)).size() <= before; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (stamps.size() <= before) {
      std::fprintf(stderr, "round %d: no frame reached the device\n", round);
      return 1;
    }
    latencies.push_back(static_cast<double>(stamps[before] - tick) / 1e6);
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("tick to first frame over %d rounds: median %.1f ms, min %.1f ms, max %.1f ms\n",
              rounds, latencies[latencies.size() / 2], latencies.front(), latencies.back());
  return 0;
}
