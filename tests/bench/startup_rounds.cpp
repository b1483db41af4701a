// Times the start-up of several window programs in interleaved rounds (A, B, C, A, B, C, ...), so
// that a burst of load elsewhere falls on all of them alike:
//   - exec to first paint done, on Qt's offscreen platform;
//   - exec to the window mapped on an X display (when --x is given), seen as the MapNotify event
//     of the root window, and exec to first paint done there too;
//   - peak resident memory of each run.
// Each program is started with --stamp-fd 3 (paint_probe.h): at its first paint it writes the
// CLOCK_MONOTONIC time to fd 3 and ends, so no close or teardown is in any figure.
//
//   startup_rounds [--rounds N] [--warmup N] [--x DISPLAY] NAME=PROGRAM...
//
// Prints medians, quartiles and extremes, and the ratios of each program to the next one: the
// ratio of the medians and the median of the rounds' own ratios with their quartiles.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kDeadlineMilliseconds = 30000;

long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Program {
  std::string name;
  std::string path;
};

struct Run {
  double paintMs = NAN;
  double mapMs = NAN;
  long maxRssKb = 0;
};

// Watches the X display for the first window mapped on its root after a given moment.
class MapWatch {
 public:
  explicit MapWatch(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0)
      throw std::runtime_error("cannot connect to the X display " + display);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
      std::free(error);
      throw std::runtime_error("cannot watch the root window of " + display);
    }
  }
  ~MapWatch() { xcb_disconnect(connection_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // Drops what earlier runs left (their windows' unmaps and destructions).
  void Drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
  }

  // Blocks until a window is mapped; answers the moment the event was read, or -1 at the deadline.
  long long WaitForMap(long long deadline) {
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) return MonotonicNanoseconds();
      }
      if (xcb_connection_has_error(connection_) != 0)
        throw std::runtime_error("the X connection broke");
      const long long left = (deadline - MonotonicNanoseconds()) / 1000000;
      if (left <= 0) return -1;
      pollfd watched{xcb_get_file_descriptor(connection_), POLLIN, 0};
      if (poll(&watched, 1, static_cast<int>(left)) < 0 && errno != EINTR)
        throw std::runtime_error("poll on the X connection failed");
    }
  }

 private:
  xcb_connection_t* connection_;
};

std::vector<std::string> Environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    if (overrides.find(name) == overrides.end()) variables.push_back(variable);
  }
  for (const auto& [name, value] : overrides) variables.push_back(name + "=" + value);
  return variables;
}

// Reads the stamp the program writes at its first paint, until it closes fd 3 (by ending).
std::string ReadStamp(int fd, long long deadline) {
  std::string text;
  char buffer[64];
  for (;;) {
    const long long left = (deadline - MonotonicNanoseconds()) / 1000000;
    if (left <= 0) return text;
    pollfd watched{fd, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return text;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

Run RunOnce(const Program& program, const std::vector<std::string>& environment,
            MapWatch* mapWatch) {
  int stampPipe[2];
  if (pipe2(stampPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stampPipe[1], 3);
  std::string stampFd = "3";
  std::string stampOption = "--stamp-fd";
  std::vector<char*> argv{const_cast<char*>(program.path.c_str()), stampOption.data(),
                          stampFd.data(), nullptr};
  std::vector<char*> envp;
  for (const std::string& variable : environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  if (mapWatch != nullptr) mapWatch->Drain();
  const long long start = MonotonicNanoseconds();
  const long long deadline = start + kDeadlineMilliseconds * 1000000LL;
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(stampPipe[1]);
  if (spawned != 0) {
    close(stampPipe[0]);
    throw std::runtime_error("cannot start " + program.path + ": " + std::strerror(spawned));
  }

  Run run;
  if (mapWatch != nullptr) {
    const long long mapped = mapWatch->WaitForMap(deadline);
    if (mapped >= 0) run.mapMs = static_cast<double>(mapped - start) / 1e6;
  }
  const std::string stamp = ReadStamp(stampPipe[0], deadline);
  close(stampPipe[0]);
  if (!stamp.empty()) run.paintMs = static_cast<double>(std::atoll(stamp.c_str()) - start) / 1e6;

  if (stamp.empty()) kill(pid, SIGKILL);  // it never painted: no figure, and no hang either
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.maxRssKb = usage.ru_maxrss;
  if (stamp.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(program.name + " did not end at its first paint (status " +
                             std::to_string(status) + ")");
  if (mapWatch != nullptr && std::isnan(run.mapMs))
    throw std::runtime_error(program.name + ": no window was mapped");
  return run;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  const auto above = std::min(below + 1, values.size() - 1);
  return values[below] + (at - static_cast<double>(below)) * (values[above] - values[below]);
}

void PrintFigure(const char* title, const char* unit, int decimals,
                 const std::vector<Program>& programs,
                 const std::vector<std::vector<double>>& samples) {
  std::printf("%s (%s): median [quartiles] min..max\n", title, unit);
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const auto& s = samples[p];
    std::printf("  %-12s %8.*f  [%.*f, %.*f]  %.*f..%.*f\n", programs[p].name.c_str(), decimals,
                Quantile(s, 0.5), decimals, Quantile(s, 0.25), decimals, Quantile(s, 0.75),
                decimals, *std::min_element(s.begin(), s.end()), decimals,
                *std::max_element(s.begin(), s.end()));
  }
}

void PrintRatios(const std::vector<Program>& programs,
                 const std::vector<std::vector<double>>& samples) {
  for (std::size_t p = 0; p + 1 < programs.size(); ++p) {
    std::vector<double> perRound;
    for (std::size_t r = 0; r < samples[p].size(); ++r)
      perRound.push_back(samples[p][r] / samples[p + 1][r]);
    std::printf("  %s / %s: %.3f (rounds' own ratios: median %.3f [%.3f, %.3f])\n",
                programs[p].name.c_str(), programs[p + 1].name.c_str(),
                Quantile(samples[p], 0.5) / Quantile(samples[p + 1], 0.5), Quantile(perRound, 0.5),
                Quantile(perRound, 0.25), Quantile(perRound, 0.75));
  }
}

void PrintMemory(const char* title, const std::vector<Program>& programs,
                 const std::vector<std::vector<double>>& samples) {
  PrintFigure(title, "KB", 0, programs, samples);
  for (std::size_t p = 0; p + 1 < programs.size(); ++p)
    std::printf("  %s - %s: %+.2f MiB (medians)\n", programs[p].name.c_str(),
                programs[p + 1].name.c_str(),
                (Quantile(samples[p], 0.5) - Quantile(samples[p + 1], 0.5)) / 1024);
}

int Main(int argc, char** argv) {
  int rounds = 30;
  int warmup = 3;
  std::string display;
  std::vector<Program> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--warmup" && i + 1 < argc) {
      warmup = std::max(0, std::atoi(argv[++i]));
    } else if (argument == "--x" && i + 1 < argc) {
      display = argv[++i];
    } else if (const auto equals = argument.find('='); equals != std::string::npos && equals > 0) {
      programs.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
    } else {
      std::fprintf(
          stderr,
          "usage: startup_rounds [--rounds N] [--warmup N] [--x DISPLAY] NAME=PROGRAM...\n");
      return 2;
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr, "startup_rounds: no program given\n");
    return 2;
  }

  const std::vector<std::string> offscreen = Environment({{"QT_QPA_PLATFORM", "offscreen"}});
  // On X as on a desktop: through the accessibility bridge, as the end-to-end tests run it.
  const std::vector<std::string> onX = Environment({{"QT_QPA_PLATFORM", "xcb"},
                                                    {"DISPLAY", display},
                                                    {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                                    {"QT_ACCESSIBILITY", "1"}});
  std::unique_ptr<MapWatch> mapWatch;
  if (!display.empty()) mapWatch = std::make_unique<MapWatch>(display);

  const std::size_t count = programs.size();
  std::vector<std::vector<double>> paint(count), paintX(count), mapped(count), rss(count),
      rssX(count);
  for (int round = 0; round < warmup + rounds; ++round) {
    const bool kept = round >= warmup;
    for (std::size_t p = 0; p < count; ++p) {
      const Run run = RunOnce(programs[p], offscreen, nullptr);
      if (kept) {
        paint[p].push_back(run.paintMs);
        rss[p].push_back(static_cast<double>(run.maxRssKb));
      }
    }
    if (!mapWatch) continue;
    for (std::size_t p = 0; p < count; ++p) {
      const Run run = RunOnce(programs[p], onX, mapWatch.get());
      if (kept) {
        mapped[p].push_back(run.mapMs);
        paintX[p].push_back(run.paintMs);
        rssX[p].push_back(static_cast<double>(run.maxRssKb));
      }
    }
  }

  std::printf("%d interleaved rounds after %d warm-up rounds\n", rounds, warmup);
  if (mapWatch) {
    PrintFigure("exec to window mapped (X)", "ms", 2, programs, mapped);
    PrintRatios(programs, mapped);
    PrintFigure("exec to first paint done (X)", "ms", 2, programs, paintX);
    PrintRatios(programs, paintX);
  }
  PrintFigure("exec to first paint done (offscreen)", "ms", 2, programs, paint);
  PrintRatios(programs, paint);
  PrintMemory("peak resident memory to first paint (offscreen)", programs, rss);
  if (mapWatch) PrintMemory("peak resident memory to first paint (X)", programs, rssX);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup_rounds: %s\n", error.what());
    return 1;
  }
}
