#include "platform/system/hourclaim.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/system/filedescriptor.h"
#include "platform/system/files.h"

namespace chorvane {

namespace {

// Another process holds the record only while it reads and rewrites a few lines; one that holds
// it longer is stuck (a file system that hangs), and the hour is decided without it.
constexpr std::chrono::seconds kLockWait(5);
// Lines whose day lies further from the claimed day than this are dropped.
constexpr qint64 kDaysKept = 7;
// A record is a few lines; a bigger file is not one of ours.
constexpr std::size_t kLargestRecord = std::size_t{64} * 1024;

[[noreturn]] void Fail(const std::string& what, const std::string& fileName, int error) {
  throw EHourClaimError(what + " " + fileName + ": " + SysErrorMessage(error));
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = line.find(' ', start);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > start) fields.push_back(line.substr(start, stop - start));
    start = stop + 1;
  }
  return fields;
}

template <class T>
bool Number(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

bool ValidDay(std::string_view day) {
  return day.size() == 10 &&
         QDate::fromString(QString::fromLatin1(day.data(), static_cast<int>(day.size())),
                           Qt::ISODate)
             .isValid();
}

// One line of the record; nothing for a line of any other form, which the next claim drops.
std::optional<THourClaim> ParseLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> fields = Fields(line);
  THourClaim claim;
  if (fields.size() != 4 || !ValidDay(fields[0]) || !Number(fields[1], claim.hour) ||
      claim.hour < 0 || claim.hour > 23 || !Number(fields[3], claim.process) ||
      !QTime::fromString(QString::fromLatin1(fields[2].data(), static_cast<int>(fields[2].size())),
                         Qt::ISODate)
           .isValid())
    return std::nullopt;
  claim.day = fields[0];
  claim.time = fields[2];
  return claim;
}

std::vector<THourClaim> ParseRecord(const std::string& text) {
  std::vector<THourClaim> claims;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (auto claim = ParseLine(std::string_view(text).substr(start, end - start)))
      claims.push_back(*claim);
    start = end + 1;
  }
  return claims;
}

std::string LineOf(const THourClaim& claim) {
  return claim.day + " " + std::to_string(claim.hour) + " " + claim.time + " " +
         std::to_string(claim.process) + "\n";
}

std::string ReadRecord(int fd, const std::string& fileName) {
  struct stat status;
  if (::fstat(fd, &status) != 0)
    Fail("Unable to examine the record of rung hours", fileName, errno);
  if (!S_ISREG(status.st_mode))
    throw EHourClaimError("The record of rung hours " + fileName + " is not a regular file");
  if (static_cast<std::size_t>(status.st_size) > kLargestRecord)
    throw EHourClaimError("The record of rung hours " + fileName + " is too large to be one");
  if (::lseek(fd, 0, SEEK_SET) != 0)
    Fail("Unable to read the record of rung hours", fileName, errno);
  std::optional<std::string> text = ReadToEnd(fd);
  if (!text) Fail("Unable to read the record of rung hours", fileName, errno);
  return *text;
}

std::optional<THourClaim> Find(const std::vector<THourClaim>& claims, const std::string& day,
                               int hour) {
  for (const THourClaim& claim : claims)
    if (claim.day == day && claim.hour == hour) return claim;
  return std::nullopt;
}

// Takes the record's lock: a lock on the file that the name names when the lock is held, since a
// writer may have renamed a new record over the one that was opened while the lock was awaited.
FileDescriptor OpenLocked(const std::string& fileName) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (true) {
    // Read access is all a lock needs; the record is replaced, never written through this.
    FileDescriptor file(
        ::open(fileName.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!file.IsOpen()) Fail("Unable to open the record of rung hours", fileName, errno);
    std::chrono::microseconds pause(200);
    while (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EWOULDBLOCK) Fail("Unable to lock the record of rung hours", fileName, error);
      if (std::chrono::steady_clock::now() >= deadline)
        throw EHourClaimError("The record of rung hours " + fileName +
                              " stays locked by another process");
      std::this_thread::sleep_for(pause);
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
    struct stat locked, named;
    if (::fstat(file.Get(), &locked) != 0)
      Fail("Unable to examine the record of rung hours", fileName, errno);
    if (::lstat(fileName.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino)
      return FileDescriptor(file.Release());
    // Replaced or removed meanwhile: open what the name names now.
  }
}

std::string RecordTempPrefix(const std::string& fileName) {
  return "." + ExtractFileName(fileName) + ".tmp-";
}

// Removes the temporary files of writers that were killed before their rename. Only a holder of
// the lock writes one, so while the lock is held none of them is in use.
void RemoveLeftTemps(const std::string& fileName) {
  const std::string folder = ExtractFilePath(fileName);
  const std::string prefix = RecordTempPrefix(fileName);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix)
      left.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : left) ::unlink((folder + name).c_str());
}

// Writes text as the new record: a temporary file in the same folder, renamed over the record.
void ReplaceRecord(const std::string& fileName, const std::string& text) {
  std::string temp = ExtractFilePath(fileName) + RecordTempPrefix(fileName) + "XXXXXX";
  FileDescriptor file(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file.IsOpen()) Fail("Unable to write the record of rung hours", fileName, errno);
  std::size_t written = 0;
  int error = 0;
  while (written < text.size() && error == 0) {
    const ssize_t count = ::write(file.Get(), text.data() + written, text.size() - written);
    if (count >= 0)
      written += static_cast<std::size_t>(count);
    else if (errno != EINTR)
      error = errno;
  }
  if (error == 0 && !file.Close()) error = errno;
  if (error == 0 && ::rename(temp.c_str(), fileName.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    Fail("Unable to write the record of rung hours", fileName, error);
  }
}

}  // namespace

THourClaim HourClaimAt(const QDateTime& when) {
  THourClaim claim;
  claim.day = when.date().toString(Qt::ISODate).toStdString();
  claim.hour = when.time().hour();
  claim.time = when.time().toString(QStringLiteral("HH:mm:ss")).toStdString();
  claim.process = static_cast<long long>(::getpid());
  return claim;
}

std::optional<THourClaim> ClaimHour(const std::string& fileName, const THourClaim& claim) {
  const std::string folder = ExtractFilePath(fileName);
  if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder))
    throw EHourClaimError("Unable to create the folder of the record of rung hours " + fileName);
  const FileDescriptor locked = OpenLocked(fileName);
  const std::vector<THourClaim> claims = ParseRecord(ReadRecord(locked.Get(), fileName));
  if (std::optional<THourClaim> earlier = Find(claims, claim.day, claim.hour)) return earlier;

  const QDate day = QDate::fromString(QString::fromStdString(claim.day), Qt::ISODate);
  std::string text;
  for (const THourClaim& kept : claims) {
    const QDate keptDay = QDate::fromString(QString::fromStdString(kept.day), Qt::ISODate);
    if (std::abs(keptDay.daysTo(day)) <= kDaysKept) text += LineOf(kept);
  }
  text += LineOf(claim);
  ReplaceRecord(fileName, text);
  return std::nullopt;
}

bool FlushHourClaims(const std::string& fileName) noexcept {
  try {
    const FileDescriptor locked = OpenLocked(fileName);
    RemoveLeftTemps(fileName);
    const std::string folder = ExtractFilePath(fileName);
    const FileDescriptor folderFile(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return ::fsync(locked.Get()) == 0 && folderFile.IsOpen() && ::fsync(folderFile.Get()) == 0;
  } catch (...) {
    return false;
  }
}

std::optional<THourClaim> FindHourClaim(const std::string& fileName, const std::string& day,
                                        int hour) {
  const FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file.IsOpen()) {
    // No such file, or a file where one of its folders should be: there is no record.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Fail("Unable to open the record of rung hours", fileName, errno);
  }
  // Read without the lock: the record is only ever replaced whole, so this is the old one or the
  // new one.
  return Find(ParseRecord(ReadRecord(file.Get(), fileName)), day, hour);
}

}  // namespace chorvane
