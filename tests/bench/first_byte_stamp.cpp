// Stands at the end of the benchmark's ALSA device: appends the monotonic time (CLOCK_MONOTONIC,
// nanoseconds) at which a stream's first byte arrives to the stamp file, reads the stream to its
// end and then appends the line "end", so that the next stream is not begun into this one.
//
//   first_byte_stamp STAMP_FILE          one stream from standard input (a "|program" device)
//   first_byte_stamp STAMP_FILE FIFO     every stream written into FIFO, one after another, until
//                                        ended by a signal
//
// With a FIFO it is already running, blocked in open or read, when a chime opens the device, so
// neither a shell nor its own start-up falls into the measured time.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void Append(const char* stampFile, const char* format, long long value = 0) {
  if (std::FILE* stamps = std::fopen(stampFile, "a")) {
    std::fprintf(stamps, format, value);
    std::fclose(stamps);
  }
}

// Stamps the stream's first byte and reads it to its end; false when the stream cannot be read.
bool StampStream(int input, const char* stampFile) {
  static char buffer[65536];
  ssize_t got = 0;
  do got = read(input, buffer, sizeof buffer);
  while (got < 0 && errno == EINTR);
  if (got > 0) Append(stampFile, "%lld\n", MonotonicNanoseconds());
  while (got > 0 || (got < 0 && errno == EINTR)) got = read(input, buffer, sizeof buffer);
  return got == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: first_byte_stamp STAMP_FILE [FIFO]\n");
    return 2;
  }
  if (argc == 2) {
    const bool read = StampStream(STDIN_FILENO, argv[1]);
    Append(argv[1], "end\n");
    return read ? 0 : 1;
  }
  for (;;) {
    // Blocks until the device opens the FIFO for writing; its close ends the stream.
    const int fifo = open(argv[2], O_RDONLY | O_CLOEXEC);
    if (fifo < 0) {
      if (errno == EINTR) continue;
      std::perror(argv[2]);
      return 1;
    }
    const bool read = StampStream(fifo, argv[1]);
    close(fifo);
    Append(argv[1], "end\n");
    if (!read) return 1;
  }
}
