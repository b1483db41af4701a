#include "platform/system/filedescriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>

namespace chorvane {
namespace {

TEST(FileDescriptorTest, ReadToEndJoinsReadsLongerThanOneBuffer) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  FileDescriptor reader(ends[0]);
  // More than one read's worth, written in pieces so that reads return short.
  std::string sent(70000, 'a');
  sent += "tail";
  std::thread writer([&] {
    FileDescriptor writing(ends[1]);
    for (std::size_t at = 0; at < sent.size(); at += 4096) {
      const std::size_t length = std::min<std::size_t>(4096, sent.size() - at);
      ASSERT_EQ(::write(writing.Get(), sent.data() + at, length), static_cast<ssize_t>(length));
    }
  });
  const std::optional<std::string> received = ReadToEnd(reader.Get());
  writer.join();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(*received, sent);
}

TEST(FileDescriptorTest, ReadToEndReportsAFailedRead) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  FileDescriptor reader(ends[0]);
  FileDescriptor writer(ends[1]);
  errno = 0;
  EXPECT_FALSE(ReadToEnd(writer.Get()).has_value());  // the write end cannot be read
  EXPECT_EQ(errno, EBADF);
}

TEST(FileDescriptorTest, ReleaseHandsTheDescriptorOverAndCloseReportsItsOutcome) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  int released = -1;
  {
    FileDescriptor reader(ends[0]);
    released = reader.Release();
    EXPECT_FALSE(reader.IsOpen());
  }
  // Still open after its scope ended: it was given up.
  EXPECT_NE(::fcntl(released, F_GETFD), -1);
  ::close(released);

  FileDescriptor writer(ends[1]);
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(writer.Close());  // nothing left to close
}

}  // namespace
}  // namespace chorvane
