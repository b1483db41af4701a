// The main window's close: the time from freeing the window to its end, which saves the window's
// position and its seventeen boxes (35 keyed writes) into the settings file of $XDG_CONFIG_HOME.
// Prints the median of RUNS closes (default 15) for two cases: every value changed since the file
// was written, and nothing changed.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frmbells.h"
#include "app/startup.h"
#include "platform/controls/application.h"
#include "platform/controls/checkbox.h"

namespace {

using Clock = std::chrono::steady_clock;

double MedianMilliseconds(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Makes the window, sets every box to state, frees it and answers how long the freeing took.
double TimedClose(bool state) {
  using namespace chorvane;
  auto* form = Create<TfrmBells>(nullptr);
  for (int i = 0; i < form->ComponentCount(); ++i)
    if (auto* box = dynamic_cast<TCheckBox*>(form->Components(i))) box->SetChecked(state);
  const Clock::time_point start = Clock::now();
  delete form;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace chorvane;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  Application.Initialize(argc, argv);
  RegisterProgramClasses();
  TimedClose(false);  // the file and its keys exist from here on
  std::vector<double> changed;
  std::vector<double> unchanged;
  bool state = false;
  for (int i = 0; i < runs; ++i) {
    state = !state;
    changed.push_back(TimedClose(state));
    unchanged.push_back(TimedClose(state));
  }
  std::printf("close, every value changed: median %.1f ms (goal < 100)\n",
              MedianMilliseconds(changed));
  std::printf("close, nothing changed:     median %.1f ms (goal < 100)\n",
              MedianMilliseconds(unchanged));
  return 0;
}
