/*
 * Keeps one owner per descriptor by storing -1 whenever it is given up, and reads a descriptor to
 * its end in chunks of up to 65536 bytes.
 */
#include "platform/system/filedescriptor.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace chorvane {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool FileDescriptor::Close() {
  // Released before closing, so the destructor does not close the same number again, even when
  // close fails.
  const int fd = Release();
  return fd >= 0 && ::close(fd) == 0;
}

void FileDescriptor::Reset(int fd) {
  const int error = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  errno = error;
}

std::optional<std::string> ReadToEnd(int fd) {
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) return text;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace chorvane
