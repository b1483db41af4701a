#pragma once
// The record of the hours that have rung: a small text file shared by every process of the user
// that names it, so that an hour is claimed once however many copies run and however often they
// start again. One line per claimed hour, "2026-12-15 10 10:00:50 4242": the local day, the hour,
// when it was claimed and the claiming process.
//
// A claim reads and rewrites the record under a kernel lock (flock) on the record file itself,
// which the kernel gives up when the holder dies in any way, so a holder killed in the middle
// leaves nothing locked. The new record is written to a temporary file in the same folder and
// renamed over the old one, so every process reads the old record or the new one, never a mix; a
// waiter that locked the old file finds the name moved on and locks the new one instead. A claim
// keeps the lines of the week around its day and drops the rest, so the file stays a few lines.
//
// A claim does not wait for the disk, which can take tens of milliseconds that a chime's start
// should not wait for: FlushHourClaims, called once the chime has played, puts the record on
// disk and removes the temporary files that a killed writer left. A power cut in between can
// lose the claim, at worst ringing the hour once more after the machine restarts inside it.
#include <optional>
#include <string>

#include <QDateTime>

#include "platform/core/exception.h"

namespace chorvane {

// The record could not be read or written; the message names the file and the reason.
class EHourClaimError : public Exception {
 public:
  using Exception::Exception;
};

// One claimed hour.
struct THourClaim {
  std::string day;        // the local date, "2026-12-15"
  int hour = 0;           // 0 to 23
  std::string time;       // the local time it was claimed, "10:00:50"
  long long process = 0;  // the id of the process that claimed it
};

// The claim this process makes at the local time when: its day, hour and time, and this process.
THourClaim HourClaimAt(const QDateTime& when);

// Claims claim's hour of its day unless a claim of that hour is recorded already: answers nothing
// when this call claimed it, else the earlier claim, which stays as it was. The folder of the
// record is created where missing. Raises EHourClaimError when the record cannot be read (a file
// that exists but cannot be read is never taken as empty), cannot be written, or stays locked by
// another process for longer than a few seconds.
std::optional<THourClaim> ClaimHour(const std::string& fileName, const THourClaim& claim);

// Puts the record, as the last claim left it, on disk, and removes temporary files that writers
// killed before their rename left. Raises nothing: answers whether it could.
bool FlushHourClaims(const std::string& fileName) noexcept;

// The recorded claim of hour of day, without claiming or creating anything; nothing when none is
// recorded or the record does not exist. Raises EHourClaimError when the record cannot be read.
std::optional<THourClaim> FindHourClaim(const std::string& fileName, const std::string& day,
                                        int hour);

}  // namespace chorvane
