#pragma once
// The floor of a settings write: one atomic file replacement as a profile write makes it, without
// reading or parsing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A file beside it, written, flushed, renamed over it, and the folder flushed. Aborts on failure:
// a floor measured on a failing disk means nothing.
inline void ReplaceFile(const std::string& file, const std::string& bytes) {
  const std::string temp = file + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0)
    std::abort();
  const int folder = ::open(std::filesystem::path(file).parent_path().c_str(), O_RDONLY);
  ::fsync(folder);
  ::close(folder);
}
