// Synthesises the hour chimes bell-1.wav to bell-12.wav, in which file N strikes a tower bell N
// times. It runs at build time only: the program never writes its chimes, so files of the same
// names that a user puts beside the executable are the ones it plays.
//
//   chimegen DIR          writes the twelve chimes into DIR
//   chimegen --check DIR  verifies the twelve chimes in DIR; exit status 0 when they are sound
#include <sndfile.h>
#include <cstddef>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSampleRate = 44100;
constexpr int kHours = 12;
// An output waking from idle may swallow the first moments it is given.
constexpr double kLeadInSeconds = 0.3;
constexpr double kStrikeIntervalSeconds = 2.0;
// After the last strike the bell rings out, and its last moments fade so that it ends silent.
constexpr double kTailSeconds = 3.5;
constexpr double kFadeOutSeconds = 0.5;
// Short enough to sound struck, long enough not to click.
constexpr double kAttackSeconds = 0.002;
// The prime of a tower bell whose nominal, the note it is heard at, is 370 Hz.
constexpr double kPrimeHz = 185.0;
// -3 dBFS for the loudest chime.
const double kPeakLevel = std::pow(10.0, -3.0 / 20.0);

// A bell's partials are inharmonic, and each dies away at its own rate: the high ones quickly,
// the hum an octave below the prime slowest.
struct TPartial {
  double ratioToPrime;
  double amplitude;
  double decaySeconds;  // time to fall to 1/e
};
constexpr TPartial kPartials[] = {
    {0.5, 0.30, 1.8},    // hum
    {1.0, 0.45, 1.4},    // prime
    {1.2, 0.40, 1.1},    // minor-third tierce
    {1.5, 0.15, 0.9},    // quint
    {2.0, 0.70, 0.8},    // nominal
    {2.5, 0.22, 0.5},    // upper partials
    {2.66, 0.18, 0.45},  //
    {3.0, 0.15, 0.35},   //
    {4.0, 0.10, 0.22},   //
    {5.4, 0.12, 0.05},   // the clang of the clapper on the rim
    {6.9, 0.08, 0.04},   //
};

size_t Samples(double seconds) {
  return static_cast<size_t>(std::lround(seconds * kSampleRate));
}

size_t StrikeOffset(int strike) {
  return Samples(kLeadInSeconds) + static_cast<size_t>(strike) * Samples(kStrikeIntervalSeconds);
}

size_t ChimeLength(int strikes) {
  return StrikeOffset(strikes - 1) + Samples(kTailSeconds);
}

// One strike from its onset onwards, long enough for the first strike of the longest chime.
std::vector<double> StrikeSound() {
  std::vector<double> sound(ChimeLength(kHours));
  const size_t attack = Samples(kAttackSeconds);
  for (const TPartial& partial : kPartials) {
    const double radiansPerSample =
        2 * std::numbers::pi * kPrimeHz * partial.ratioToPrime / kSampleRate;
    const double decayPerSample = std::exp(-1.0 / (partial.decaySeconds * kSampleRate));
    double envelope = partial.amplitude;
    for (size_t i = 0; i < sound.size(); ++i) {
      sound[i] += envelope * std::sin(radiansPerSample * static_cast<double>(i));
      envelope *= decayPerSample;
    }
  }
  for (size_t i = 0; i < attack; ++i)
    sound[i] *= static_cast<double>(i) / static_cast<double>(attack);
  return sound;
}

std::vector<double> Chime(int strikes, const std::vector<double>& strike) {
  std::vector<double> chime(ChimeLength(strikes));
  for (int n = 0; n < strikes; ++n) {
    const size_t offset = StrikeOffset(n);
    for (size_t i = offset; i < chime.size(); ++i) chime[i] += strike[i - offset];
  }
  const size_t fade = Samples(kFadeOutSeconds);
  for (size_t i = 0; i < fade; ++i) {
    const double position = static_cast<double>(i + 1) / static_cast<double>(fade);
    chime[chime.size() - fade + i] *= 0.5 * (1 + std::cos(std::numbers::pi * position));
  }
  return chime;
}

std::string ChimeName(int hour) {
  return "bell-" + std::to_string(hour) + ".wav";
}

bool WriteChime(const fs::path& path, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // Written aside and renamed, so that an interrupted build leaves no half chime behind.
  const fs::path partial = path.string() + ".part";
  SNDFILE* file = sf_open(partial.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "chimegen: %s: %s\n", partial.c_str(), sf_strerror(nullptr));
    return false;
  }
  const sf_count_t written = sf_write_short(file, samples.data(), sf_count_t(samples.size()));
  const int closeError = sf_close(file);
  if (written != sf_count_t(samples.size()) || closeError != 0) {
    std::fprintf(stderr, "chimegen: %s: cannot write the chime\n", partial.c_str());
    return false;
  }
  std::error_code error;
  fs::rename(partial, path, error);
  if (error) {
    std::fprintf(stderr, "chimegen: %s: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

int Generate(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "chimegen: %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  const std::vector<double> strike = StrikeSound();
  std::vector<std::vector<double>> chimes;
  double loudest = 0;
  for (int hour = 1; hour <= kHours; ++hour) {
    chimes.push_back(Chime(hour, strike));
    for (double sample : chimes.back()) loudest = std::max(loudest, std::abs(sample));
  }
  // One gain for all twelve, so that every hour sounds equally loud.
  const double gain = kPeakLevel * 32767 / loudest;
  for (int hour = 1; hour <= kHours; ++hour) {
    const std::vector<double>& chime = chimes[hour - 1];
    std::vector<short> samples(chime.size());
    for (size_t i = 0; i < chime.size(); ++i)
      samples[i] = static_cast<short>(std::lround(chime[i] * gain));
    if (!WriteChime(folder / ChimeName(hour), samples)) return 1;
  }
  return 0;
}

// --check: what a listener and the player rely on, measured from the files alone.

constexpr double kWindowSeconds = 0.01;

// The loudest sample of each 10 ms window.
std::vector<int> Envelope(const std::vector<short>& samples) {
  const size_t window = Samples(kWindowSeconds);
  std::vector<int> envelope;
  for (size_t start = 0; start < samples.size(); start += window) {
    int peak = 0;
    for (size_t i = start; i < std::min(samples.size(), start + window); ++i)
      peak = std::max(peak, std::abs(int(samples[i])));
    envelope.push_back(peak);
  }
  return envelope;
}

// A strike is a window at least half again as loud as everything in the 100 ms before it.
std::vector<double> StrikeOnsets(const std::vector<int>& envelope, int filePeak) {
  constexpr size_t kLookBack = 10;
  std::vector<double> onsets;
  for (size_t w = 0; w < envelope.size(); ++w) {
    int before = 0;
    for (size_t k = w >= kLookBack ? w - kLookBack : 0; k < w; ++k)
      before = std::max(before, envelope[k]);
    if (envelope[w] > filePeak / 10 && envelope[w] * 2 > before * 3)
      onsets.push_back(static_cast<double>(w) * kWindowSeconds);
  }
  return onsets;
}

struct TCheck {
  int failures = 0;
  void Expect(bool holds, const std::string& file, const std::string& what) {
    if (holds) return;
    ++failures;
    std::fprintf(stderr, "chimegen --check: %s: %s\n", file.c_str(), what.c_str());
  }
};

int Check(const fs::path& folder) {
  TCheck check;
  int loudest = 0;
  for (int hour = 1; hour <= kHours; ++hour) {
    const std::string name = ChimeName(hour);
    SF_INFO info{};
    SNDFILE* file = sf_open((folder / name).c_str(), SFM_READ, &info);
    check.Expect(file != nullptr, name, std::string("cannot be opened: ") + sf_strerror(nullptr));
    if (file == nullptr) continue;
    check.Expect(info.samplerate == kSampleRate, name, "sample rate is not 44100 Hz");
    check.Expect(info.channels == 1, name, "is not mono");
    check.Expect((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV, name, "is not a WAV file");
    check.Expect((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16, name, "is not 16-bit PCM");
    std::vector<short> samples(static_cast<size_t>(std::max<sf_count_t>(info.frames, 0)));
    const sf_count_t read = sf_readf_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    check.Expect(read == sf_count_t(samples.size()) && !samples.empty(), name, "cannot be read");
    if (samples.empty() || info.channels != 1 || info.samplerate != kSampleRate) continue;

    const std::vector<int> envelope = Envelope(samples);
    const int peak = *std::max_element(envelope.begin(), envelope.end());
    loudest = std::max(loudest, peak);
    check.Expect(peak < 32767, name, "clips");
    const size_t quietUntil = Samples(0.25);
    check.Expect(
        std::all_of(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(quietUntil),
                    [](short sample) { return sample == 0; }),
        name, "does not begin with a quarter second of silence");
    check.Expect(envelope.back() < peak / 100, name, "does not end in silence");

    const std::vector<double> onsets = StrikeOnsets(envelope, peak);
    check.Expect(
        int(onsets.size()) == hour, name,
        "has " + std::to_string(onsets.size()) + " strikes instead of " + std::to_string(hour));
    if (onsets.empty()) continue;
    check.Expect(std::abs(onsets.front() - kLeadInSeconds) <= 0.02, name,
                 "the first strike is not at " + std::to_string(kLeadInSeconds) + " s");
    for (size_t n = 1; n < onsets.size(); ++n)
      check.Expect(std::abs(onsets[n] - onsets[n - 1] - kStrikeIntervalSeconds) <= 0.03, name,
                   "strikes " + std::to_string(n) + " and " + std::to_string(n + 1) +
                       " are not two seconds apart");
    const double length = static_cast<double>(samples.size()) / kSampleRate;
    check.Expect(length - onsets.back() >= 2.5, name, "the last strike has no time to ring out");
  }
  const double loudestDb = 20 * std::log10(std::max(loudest, 1) / 32768.0);
  check.Expect(loudestDb > -4 && loudestDb < -2, "the loudest chime",
               "peaks at " + std::to_string(loudestDb) + " dBFS instead of about -3");
  return check.failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) != "--check") return Generate(argv[1]);
  if (argc == 3 && std::string(argv[1]) == "--check") return Check(argv[2]);
  std::fprintf(stderr, "usage: chimegen DIR | chimegen --check DIR\n");
  return 2;
}
