// The cost of writing settings: a keyed write (the named lock taken and given back around one
// profile write) and the main window's save of 35 values written that way, directly on the
// platform and through the INI link (which opens, locks, writes and closes for each value, as the
// window's save does), against the floor of as many atomic file replacements of the same bytes
// without a lock or any parsing; and the start-up's 18 keyed reads through the link, each opening,
// locking, reading and closing, which the same window built in plain Qt does not make at all.
// Runs in $HOME (run.sh gives it a temporary one).
//
//   bench_profile_write [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "filereplacement.h"
#include "persistence/inifilelink.h"
#include "platform/core/component.h"
#include "platform/system/namedlock.h"
#include "platform/system/profilefile.h"

namespace {

using namespace chorvane;
using std::chrono::milliseconds;

// The keys of the main window's save: its position, then the seventeen boxes twice.
const std::array<const char*, 18> kKeys = {"WindowPos", "cbRing", "cb8",  "cb9",  "cb7",  "cb6",
                                           "cb12",      "cb13",   "cb11", "cb10", "cb14", "cb16",
                                           "cb15",      "cb17",   "cb18", "cb19", "cb20", "cb21"};

std::string KeyOfWrite(int write) {
  return kKeys[write < 18 ? write : 1 + (write - 18)];
}

std::string SettingsFile() {
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "/tmp") + "/bench-VELKIT.INI";
}

// A settings file as a run leaves it, so that every write works on a file of the usual size.
void PrepareFile(const std::string& file) {
  std::filesystem::remove(file);
  TIniFile profile(file);
  profile.WriteString("TfrmBells", "WindowPos", "364,748,214,314");
  for (int write = 1; write < 18; ++write) profile.WriteString("TfrmBells", KeyOfWrite(write), "0");
}

std::string FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void KeyedWrite(const std::string& file, const std::string& key, const std::string& value) {
  TNamedLock lock("benchvelkit");
  if (!lock.Wait(milliseconds(30000))) std::abort();
  TIniFile(file).WriteString("TfrmBells", key, value);
  lock.Release();
}

// An INI link on the window's section of a freshly prepared settings file.
OwnedComponent<TIniFileLink> LinkOnPreparedFile() {
  const std::string file = SettingsFile();
  PrepareFile(file);
  OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
  link->SetIniFileName(file);
  link->SetSection("TfrmBells");
  return link;
}

void BM_ReplacementFloor(benchmark::State& state) {
  const std::string file = SettingsFile();
  PrepareFile(file);
  const std::string bytes = FileBytes(file);
  for (auto _ : state)
    for (int write = 0; write < state.range(0); ++write) ReplaceFile(file, bytes);
}

void BM_KeyedWrites(benchmark::State& state) {
  const std::string file = SettingsFile();
  PrepareFile(file);
  int round = 0;
  for (auto _ : state) {
    // Every write changes its value, so none is cheaper than the floor's.
    const std::string value = ++round % 2 == 0 ? "TRUE" : "FALSE";
    for (int write = 0; write < state.range(0); ++write)
      KeyedWrite(file, KeyOfWrite(write), value + std::to_string(write));
  }
}

void BM_LinkKeyedWrites(benchmark::State& state) {
  const OwnedComponent<TIniFileLink> link = LinkOnPreparedFile();
  int round = 0;
  for (auto _ : state) {
    const std::string value = ++round % 2 == 0 ? "TRUE" : "FALSE";
    for (int write = 0; write < state.range(0); ++write)
      link->WriteString(KeyOfWrite(write), value + std::to_string(write));
  }
}

void BM_LinkKeyedReads(benchmark::State& state) {
  const OwnedComponent<TIniFileLink> link = LinkOnPreparedFile();
  for (auto _ : state)
    for (int read = 0; read < state.range(0); ++read)
      benchmark::DoNotOptimize(link->ReadString(KeyOfWrite(read)));
}

BENCHMARK(BM_ReplacementFloor)->Arg(1)->Arg(35)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyedWrites)->Arg(1)->Arg(35)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkKeyedWrites)->Arg(1)->Arg(35)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkKeyedReads)->Arg(18)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
