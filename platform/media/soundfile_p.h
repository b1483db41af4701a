#pragma once
// A sound file opened for reading through libsndfile, with what the output and the watchdog need
// to know of it.
#include <chrono>

#include "platform/media/soundlibraries_p.h"
#include "platform/media/soundoutput.h"

namespace chorvane {

struct TSoundFile {
  SNDFILE* handle = nullptr;
  SF_INFO info{};
  // Whether nothing has been read since the file was opened or wound back.
  bool atStart = true;

  TSoundFile() = default;
  TSoundFile(const TSoundFile&) = delete;
  TSoundFile& operator=(const TSoundFile&) = delete;
  ~TSoundFile();
  // Closes the handle and answers libsndfile's code; the file counts as closed either way.
  int Close();
};

// The sample format the file decodes to without losing precision.
TSampleFormat SampleFormatOf(const SF_INFO& info);

// How long the file plays, rounded up to the millisecond and at most a day.
std::chrono::milliseconds LengthOf(const SF_INFO& info);

}  // namespace chorvane
