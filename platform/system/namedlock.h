#pragma once
// A lock named by a text and shared by every process of this user: one lock file per name in a
// private folder, held with a kernel lock on an open file description, which the kernel gives up
// when the holding process ends in any way, so a lock left by a crashed holder is free at once.
//
// Within a process a lock is owned by a thread. Its owner may take it again (each hold is given
// back by its own Release); other threads of the process and other processes wait. Each process
// opens a name's lock file once, however many objects of that name it has; the file of the name
// whose objects closed last stays open, holding no lock, and is used again while its folder and
// the file still pass the checks of an opening (otherwise it is opened afresh).
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/exception.h"

namespace chorvane {

// A lock name that could leave the lock folder, or a lock file that cannot be opened.
class ENamedLockError : public Exception {
 public:
  using Exception::Exception;
};

// The private folder of the lock files: "chorvane" in $XDG_RUNTIME_DIR, or where that is not an
// absolute path, "chorvane-<user id>" in the temporary folder ($TMPDIR when absolute, else /tmp).
// Created 0700 where missing; raises ENamedLockError where it is not a folder of this user that
// no one else may enter, and never follows a symbolic link in its place.
std::string NamedLockFolder();

class TNamedLock {
 public:
  // Stores the name; nothing is opened yet. Raises ENamedLockError for an empty name, a name that
  // holds "/" or NUL, and the names "." and "..". A name too long for a file name has its lock file
  // named after its beginning and a digest of the whole.
  explicit TNamedLock(std::string name);
  // Gives back the holds taken through this object, then closes (see above for the file).
  ~TNamedLock();
  TNamedLock(const TNamedLock&) = delete;
  TNamedLock& operator=(const TNamedLock&) = delete;

  const std::string& Name() const { return name_; }

  // Opens the name's lock file in this process (once, shared by every object of the name).
  // Raises ENamedLockError saying what failed on which file.
  void Open();
  bool IsOpen() const { return entry_ != nullptr; }

  // Waits at most timeout for the calling thread to own the lock; true when it does. Opens first
  // when not yet open (raising as Open). A zero timeout tries once. Another process's hold is
  // polled with short pauses, never hotly.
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
