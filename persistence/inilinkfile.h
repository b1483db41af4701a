#pragma once
// The INI link's file: which settings file it names (a base name and a folder, each chosen by a
// setting or given as text, worked out afresh at every reading), and access to it: Open finds or
// creates the file and takes the lock named after it, shared with every process of the user;
// Close gives both up. Values are read and written by the classes above (inilinkdata, inifilelink).
//
// Paths use "/" only. The "Windows folder" is the user's configuration folder and the "system
// folder" the first system configuration folder (platform/system/files.h); the root "/" stands in
// wherever a folder is missing.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/tpaction.h"
#include "persistence/kernelobject.h"
#include "platform/core/exception.h"
#include "platform/system/profilefile.h"

namespace chorvane {

// The lock name of a settings file came out empty.
class EIniFileBlank : public Exception {
 public:
  using Exception::Exception;
};

// Another thread or process held the settings file's lock through every attempt.
class EIniFileBusy : public Exception {
 public:
  using Exception::Exception;
};

// A missing settings file could not be created.
class EIniFileNoSuch : public Exception {
 public:
  using Exception::Exception;
};

// How the base name of the file is chosen.
enum class TNameType : std::uint8_t {
  ftDefault,
  ftNamed,
  ftExeName,
  ftWindows,
  ftSystem,
  ftControl
};
// Which folder holds the file.
enum class TFileLocation : std::uint8_t { flWindowsDir, flNamed, flSystemDir, flExePath };

// Name with its extension replaced by ext (given with or without its "."). The last "." anywhere
// in Name counts, so a name without one, or with one only in a folder, gets the extension
// appended. An empty ext removes everything from the last "." on.
std::string ChangeExtension(const std::string& name, const std::string& ext);

// The lock name of a settings file: the name in lower case (ASCII letters), cut before its first
// ".ini", without ":", "\", "/", "." and "~". Empty when nothing is left.
std::string IniLockName(const std::string& fileName);

// How long Open tries for the lock: attempts, each a wait and then a pause.
struct TIniLockWaits {
  int Attempts = 10;
  std::chrono::milliseconds Wait{30000};
  std::chrono::milliseconds Pause{100};
};

class TIniFileLinkFile : public TtpAction {
  CHORVANE_CLASS()

 public:
  TIniFileLinkFile();
  // Closes the file.
  ~TIniFileLinkFile() override;

  // An action without status texts ([tpUpdateOnLoad, tpUpdateOnGet]) that may create its file.
  void Construct(TComponent* owner) override;

  // Naming.
  virtual std::string DefaultFileName() const;
  TNameType FileType() const { return fileType_; }
  void SetFileType(TNameType value);
  TFileLocation FileLocation() const { return fileLocation_; }
  void SetFileLocation(TFileLocation value);
  // The resolved folder followed by the resolved base name.
  std::string IniFileName() const;
  // Names the file directly: ftNamed in flNamed, with the folder and name of value.
  virtual void SetIniFileName(const std::string& value);
  // The resolved base name, with ".INI" when it has no "."; remembers it as the name text.
  std::string IniName() const;
  void SetIniName(const std::string& value);
  // The resolved folder, ending in "/"; remembers it as the path text.
  std::string IniPath() const;
  void SetIniPath(const std::string& value);

  // The section and entry of the values; "(blank)" while empty. Writing does not close the file.
  std::string Section() const;
  void SetSection(const std::string& value) { section_ = value; }
  std::string Entry() const;
  void SetEntry(const std::string& value) { entry_ = value; }
  bool NewFileOk() const { return newFileOk_; }
  void SetNewFileOk(bool value) { newFileOk_ = value; }
  bool LeaveOpen() const { return leaveOpen_; }
  void SetLeaveOpen(bool value) { leaveOpen_ = value; }

  // Whether the file may not be written; false for a missing file.
  bool IsReadOnly() const;
  // Sets or clears the read-only attribute; a file that is missing or whose attribute cannot be
  // changed is left as it is, without an error.
  void SetIsReadOnly(bool value);

  // Finds the file (creating it and its folders when it is missing and NewFileOk allows), then
  // takes its lock and holds the file. Does nothing when open. Raises, leaving the link closed:
  // Exception "<file> does not exist!", EIniFileNoSuch, EIniFileBlank, EKernelObject,
  // EIniFileBusy "<file> was busy for too long!".
  void Open();
  // Gives up the lock and the file, and clears LeaveOpen. Always allowed.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // How long Open tries for the lock; the ten waits of half a minute unless set.
  const TIniLockWaits& LockWaits() const { return lockWaits_; }
  void SetLockWaits(const TIniLockWaits& waits) { lockWaits_ = waits; }

 protected:
  bool IsDesigning() const;
  // The open file; null while closed.
  TIniFile* File() const { return file_.get(); }

 private:
  void TakeLock(const std::string& fileName);

  TNameType fileType_ = TNameType::ftDefault;
  TFileLocation fileLocation_ = TFileLocation::flWindowsDir;
  // The last resolved base name and folder are remembered here, also by readings.
  mutable std::string nameText_;
  mutable std::string pathText_;
  std::string section_;
  std::string entry_;
  bool newFileOk_ = true;
  bool leaveOpen_ = false;
  std::unique_ptr<TMutex> lock_;
  std::unique_ptr<TIniFile> file_;
  TIniLockWaits lockWaits_;
};

}  // namespace chorvane
