#pragma once
// An open POSIX file descriptor owned by one scope: closed when the scope ends unless given up
// or closed earlier, and whole-file reads over it.
#include <optional>
#include <string>

namespace chorvane {

class FileDescriptor {
 public:
  // Takes fd as returned by open(); a negative value holds nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // Moving hands the descriptor on; the moved-from object holds nothing.
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Gives the descriptor up to the caller, who then closes it.
  int Release();
  // Closes now, reporting the outcome: a failed close can mean that data never reached the disk.
  bool Close();
  // Closes what it holds, keeping errno as it was, and takes fd in its place.
  void Reset(int fd);

 private:
  int fd_;
};

// Everything from the descriptor's position to its end, retrying interrupted reads; nothing when a
// read fails, with errno telling why.
std::optional<std::string> ReadToEnd(int fd);

}  // namespace chorvane
