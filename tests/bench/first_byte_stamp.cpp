// Stands at the end of the benchmark's ALSA pipe: appends the wall-clock time (nanoseconds) at
// which a stream's first byte arrives to the file it is given, then reads the stream to its end.
// Being already running and blocked in read when that byte comes, it adds no process start-up
// of its own to the measured time, as a shell script would.
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_byte_stamp STAMP_FILE\n");
    return 2;
  }
  char buffer[65536];
  ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got > 0) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    if (std::FILE* stamps = std::fopen(argv[1], "a")) {
      std::fprintf(stamps, "%lld\n",
                   static_cast<long long>(
                       std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      std::fclose(stamps);
    }
  }
  while (got > 0) got = read(STDIN_FILENO, buffer, sizeof buffer);
  return 0;
}
