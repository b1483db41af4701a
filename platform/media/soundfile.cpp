/*
 * Closes libsndfile handles and derives from a file's header the sample format to decode to and
 * the playing time.
 */
#include "platform/media/soundfile_p.h"

#include <algorithm>
#include <cstdint>

namespace chorvane {

TSoundFile::~TSoundFile() {
  if (handle != nullptr) SndFile().close(handle);
}

int TSoundFile::Close() {
  const int error = handle != nullptr ? SndFile().close(handle) : 0;
  // Cleared even after an error, so that the destructor does not close the handle twice.
  handle = nullptr;
  return error;
}

TSampleFormat SampleFormatOf(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
      return TSampleFormat::Int16;
    default:
      return TSampleFormat::Float32;
  }
}

std::chrono::milliseconds LengthOf(const SF_INFO& info) {
  if (info.samplerate <= 0) return std::chrono::milliseconds(0);
  // A file of more than a day is as good as endless for a watchdog.
  const std::int64_t maxFrames = std::int64_t{86400} * info.samplerate;
  const std::int64_t frames = std::clamp<std::int64_t>(info.frames, 0, maxFrames);
  // Adding samplerate - 1 rounds up: 44101 frames at 44100 Hz give 1001 ms, not 1000. The clamp
  // above keeps the product within 64 bits.
  return std::chrono::milliseconds((frames * 1000 + info.samplerate - 1) / info.samplerate);
}

}  // namespace chorvane
