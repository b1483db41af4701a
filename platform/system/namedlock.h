#pragma once
// A lock named by a text and shared by every process of this user, whatever their environment or
// mount namespace: one lock file per name in one fixed folder, ".cache/chorvane" in the user's
// home as the password database has it (never $HOME, $XDG_RUNTIME_DIR or $TMPDIR, and no other
// folder when that one fails: two places would be two locks).
//
// The protocol: a holder has an exclusive flock on its own open file description of the name's
// lock file. A taker tries once without blocking; when another holds it, a waiter thread makes
// one blocking flock on a second open description while the taker sleeps on a condition variable
// until the time is up, so nobody polls. A waiter given up on keeps blocking and lets the lock go
// the moment it gets it. The kernel drops a holder's lock when its process ends in any way. A
// lock taken counts only while the folder's entry of the name still is the file locked: a file
// removed or replaced meanwhile (someone cleared ~/.cache) is opened afresh and waited for again.
//
// Within a process a lock is owned by a thread, which may take it again (each hold given back by
// its own Release); other threads of the process wait on a condition variable.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/exception.h"

namespace chorvane {

// A lock name that could leave the lock folder, or a lock that cannot be had for a reason other
// than another holder (no folder, no file, no locks on this file system). Code() is the system's
// error number, 0 when there is none.
class ENamedLockError : public Exception {
 public:
  explicit ENamedLockError(const std::string& message, int code = 0)
      : Exception(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// The lock folder: ".cache/chorvane" in the user's home, created 0700 where missing (".cache"
// too). Raises ENamedLockError, saying what failed on which folder, where the home is missing or
// others may write to it, or where the lock folder is not a folder of this user that no one else
// may enter; a link in its place is never followed.
std::string NamedLockFolder();

class TNamedLock {
 public:
  // Stores the name; nothing is opened yet. Raises ENamedLockError for an empty name, a name that
  // holds "/" or NUL, and the names "." and "..". A name too long for a file name has its lock file
  // named after its beginning and a digest of the whole.
  explicit TNamedLock(std::string name);
  // Gives back the holds taken through this object, then closes.
  ~TNamedLock();
  TNamedLock(const TNamedLock&) = delete;
  TNamedLock& operator=(const TNamedLock&) = delete;

  const std::string& Name() const { return name_; }

  // Opens the name's lock file in this process (once, shared by every object of the name).
  // Raises ENamedLockError saying what failed on which file.
  void Open();
  bool IsOpen() const { return entry_ != nullptr; }

  // Waits at most timeout for the calling thread to own the lock; true when it does. Opens first
  // when not yet open (raising as Open). A zero timeout tries once. Raises ENamedLockError when
  // the lock cannot be had for another reason than a holder.
  bool Wait(std::chrono::milliseconds timeout);
  // Gives back one hold taken through this object by the calling thread; false when there is none.
  bool Release();

  struct Entry;

 private:
  void GiveBack(int holds);

  std::string name_;
  std::shared_ptr<Entry> entry_;
  int holds_ = 0;
  std::thread::id holder_;
};

}  // namespace chorvane
