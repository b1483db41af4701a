#pragma once
// Sound configurations of a test's own, as a user's machine might have them, for the sound tests
// that run in the isolated home.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace chorvane {

// The bytes of a file that a device wrote, or of any other; empty when it is missing.
inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes ALSA read a configuration of the test's own while it lives, and the one before it
// afterwards; ALSA reads its configuration again whenever the path changes. ALSA takes a blank in
// the path as the start of another file's name, so the file's path must have none.
class TSoundConfiguration {
 public:
  TSoundConfiguration(const std::filesystem::path& file, const std::string& text) {
    if (const char* previous = std::getenv("ALSA_CONFIG_PATH")) previous_ = previous;
    std::ofstream(file) << text;
    setenv("ALSA_CONFIG_PATH", file.c_str(), 1);
  }
  ~TSoundConfiguration() {
    if (previous_)
      setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
    else
      unsetenv("ALSA_CONFIG_PATH");
  }
  TSoundConfiguration(const TSoundConfiguration&) = delete;
  TSoundConfiguration& operator=(const TSoundConfiguration&) = delete;

 private:
  std::optional<std::string> previous_;
};

// A default device of exactly two channels that writes into the capture file: it opens, and then
// refuses any other channel count.
inline std::string TwoChannelCaptureDevice(const std::filesystem::path& capture) {
  return "pcm.!default { type multi; slaves.a { pcm { type file; slave.pcm { type null }; file \"" +
         capture.string() +
         "\"; format raw }; channels 2 }; bindings.0 { slave a; channel 0 }; "
         "bindings.1 { slave a; channel 1 } }\n";
}

}  // namespace chorvane
