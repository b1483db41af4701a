#pragma once
// Profile (settings) files on disk: TIniFile reads and writes single values of one file, each call
// going to the file itself; nothing is cached. The text rules are profiletext's.
//
// A missing file reads as empty, so every read gives its default; one that is there but cannot
// be read raises. A write reads the file afresh and replaces it atomically: a new file beside it
// (unnamed, O_TMPFILE, where the file system has them), written, flushed to disk, given the old
// file's owner and mode, named and renamed over it, and the folder flushed; a crash at any moment
// leaves the old file or the new one. A writer killed before its rename leaves no file, or, in the
// moment after naming it or on a file system without unnamed files, a ".NAME.tmp-" file of eight
// letters and digits, which the next write removes. A missing file is created by the first write
// (with the usual permissions less the umask); a missing folder is not, and the write fails. Where
// the folder refuses a new file, or the old owner cannot be kept, but the file itself may be
// written, it is rewritten in place instead: its new size is reserved first, so that a full disk
// fails before a byte changes, but a crash during the rewrite can still leave a mixed file. A file
// without any write bit is read-only for everyone, root included.
//
// A symbolic link in the file's place is followed, and the file it leads to is replaced; a link to
// a missing file is refused, not created through. In a sticky folder that everyone may write to, a
// link is followed only when it belongs to the writer or to the folder's owner.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/exception.h"

namespace chorvane {

// A profile read or write that failed; the file is as it was.
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TIniFile {
 public:
  // Remembers the name only; the file is not touched.
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }

  // The value of key in section, at most kMaxProfileValueLength characters; fallback when the
  // file, the section or the key is missing. Raises EIniFileException "Unable to read <file>: "
  // and the reason where the file is there but cannot be read.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The value as a 32-bit integer: hexadecimal after "0x" or "0X" (when digits follow), else
  // decimal; fallback when it is missing or not a whole number.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t fallback) const;

  // Sets key in section to value. Raises EIniFileException "Unable to write to <file>" where the
  // file may not be written (no write bit, no permission), and the same followed by ": " and the
  // reason for any other failure; the file then keeps every byte it had.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Writes the value in decimal, with "-" when negative.
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

 private:
  std::string fileName_;
};

}  // namespace chorvane
