/*
 * Works out which settings file a link names, from a name choice and a folder choice, and opens
 * that file under a named lock. IniName and IniPath compute their part at each call and store it
 * back in mutable text fields, so even a const reading changes what later setters compare against.
 * Open joins both parts, creates a missing file where allowed, takes the lock and only then builds
 * the file object. Close gives up both, and the setters for single naming fields call it before
 * storing a new choice.
 */
#include "persistence/inilinkfile.h"

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/core/asciistrings.h"
#include "platform/core/published.h"
#include "platform/system/files.h"

namespace chorvane {

namespace {

const char* const kBlank = "(blank)";
const char* const kIniExtension = ".INI";
// Where no folder can be found: the root of the file system.
const char* const kRootFolder = "/";

// An empty folder becomes "/", so a configuration folder that cannot be found resolves to the root
// and does not reach the executable's folder in IniPath.
std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The executable's own name with the settings extension; empty when its path is unknown.
std::string ExecutableIniName() {
  // For an executable "/opt/app/tool" this yields "tool.INI".
  const std::string exeName = ExtractFileName(ExecutablePath());
  return exeName.empty() ? std::string() : ChangeExtension(exeName, kIniExtension);
}

// The names stand in the order of the TNameType enumerators; keep both in step when one is added.
const std::vector<std::string>& NameTypeNames() {
  static const std::vector<std::string> names{"ftDefault", "ftNamed",  "ftExeName",
                                              "ftWindows", "ftSystem", "ftControl"};
  return names;
}

// Same order as the TFileLocation enumerators.
const std::vector<std::string>& FileLocationNames() {
  static const std::vector<std::string> names{"flWindowsDir", "flNamed", "flSystemDir",
                                              "flExePath"};
  return names;
}

// The cast is unchecked, so the object must be a TIniFileLinkFile or a descendant of it.
const TIniFileLinkFile& AsLink(const TObject& object) {
  return static_cast<const TIniFileLinkFile&>(object);
}

// Creates the file empty where it is missing. Never truncates: another process may have made
// and filled it since it was found missing. Never creates through a symbolic link to a missing
// file either, which could lead anywhere.
void CreateEmptyFile(const std::string& fileName) {
  if (CreateNewFile(fileName)) return;
  // EEXIST means that the name is taken, by another creator's file or by a link, and is judged
  // below. Other error numbers are real failures, and their system text becomes the message.
  if (errno != EEXIST) throw EIniFileNoSuch(SysErrorMessage(errno));
  // symlink_status examines the name itself without following it. A failed query does not throw
  // and counts as "not a link".
  std::error_code ignored;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(fileName, ignored)))
    throw EIniFileNoSuch(fileName +
                         " is a symbolic link to a missing file, which is not created through it");
}

}  // namespace

std::string ChangeExtension(const std::string& name, const std::string& ext) {
  const std::size_t dot = name.rfind('.');
  // Cuts at the last dot only, so "tool.v2.exe" becomes "tool.v2".
  if (ext.empty()) return dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = ext.front() == '.' ? ext : "." + ext;
  if (dot == std::string::npos) return name + extension;
  return ChangeFileExt(name, extension);
}

std::string IniLockName(const std::string& fileName) {
  // "/home/u/My.App.INI" is lowered, cut to "/home/u/my.app" and stripped to "homeumyapp".
  std::string lower = LowerCase(fileName);
  const std::size_t ini = lower.find(".ini");
  if (ini != std::string::npos) lower.erase(ini);
  std::string name;
  for (char c : lower)
    if (c != ':' && c != '\\' && c != '/' && c != '.' && c != '~') name += c;
  return name;
}

const TClassInfo& TIniFileLinkFile::StaticClass() {
  using namespace published;
  // Section and Entry are stored under this constant condition. IniName and IniPath are stored
  // only while their choice is ftNamed or flNamed, because otherwise their text follows from the
  // choice.
  const auto always = [](const TObject&) { return true; };
  static const TClassInfo info(
      "TIniFileLinkFile", &TtpAction::StaticClass(), &MakeInstance<TIniFileLinkFile>,
      {
          NotStored(Boolean("IsReadOnly", &TIniFileLinkFile::IsReadOnly,
                            &TIniFileLinkFile::SetIsReadOnly)),
          ReadOnlyString("DefaultFileName", [](TObject& o) { return AsLink(o).DefaultFileName(); }),
          Enum("FileType", NameTypeNames(), &TIniFileLinkFile::FileType,
               &TIniFileLinkFile::SetFileType),
          Enum("FileLocation", FileLocationNames(), &TIniFileLinkFile::FileLocation,
               &TIniFileLinkFile::SetFileLocation),
          NotStored(String("IniFileName", &TIniFileLinkFile::IniFileName,
                           &TIniFileLinkFile::SetIniFileName)),
          StoredWhen(String("IniName", &TIniFileLinkFile::IniName, &TIniFileLinkFile::SetIniName),
                     [](const TObject& o) { return AsLink(o).FileType() == TNameType::ftNamed; }),
          StoredWhen(
              String("IniPath", &TIniFileLinkFile::IniPath, &TIniFileLinkFile::SetIniPath),
              [](const TObject& o) { return AsLink(o).FileLocation() == TFileLocation::flNamed; }),
          StoredWhen(String("Section", &TIniFileLinkFile::Section, &TIniFileLinkFile::SetSection),
                     always),
          StoredWhen(String("Entry", &TIniFileLinkFile::Entry, &TIniFileLinkFile::SetEntry),
                     always),
          Boolean("NewFileOk", &TIniFileLinkFile::NewFileOk, &TIniFileLinkFile::SetNewFileOk, true),
          Boolean("LeaveOpen", &TIniFileLinkFile::LeaveOpen, &TIniFileLinkFile::SetLeaveOpen),
      });
  return info;
}

TIniFileLinkFile::TIniFileLinkFile() = default;

TIniFileLinkFile::~TIniFileLinkFile() {
  Close();
}

void TIniFileLinkFile::Construct(TComponent* owner) {
  TtpAction::Construct(owner);
  ExcludeOption(TtpUpdateCapabilities::tpStatusPanel);
  nameText_.clear();
  pathText_.clear();
  section_.clear();
  entry_.clear();
  newFileOk_ = true;
}

bool TIniFileLinkFile::IsDesigning() const {
  return HasState(TComponentStateFlag::csDesigning);
}

// An override changes the ftDefault base name and also the section that SetFileType derives from
// it.
std::string TIniFileLinkFile::DefaultFileName() const {
  return "VELKIT";
}

// Naming

std::string TIniFileLinkFile::IniName() const {
  // While designing, an executable's name is shown as a placeholder, since the running program is
  // then not the one being designed.
  const bool designing = IsDesigning();
  std::string name;
  switch (fileType_) {
    case TNameType::ftDefault:
      name = DefaultFileName();
      break;
    case TNameType::ftNamed:
      name = nameText_;
      break;
    case TNameType::ftExeName:
      if (designing) name = "(exename)";
      break;
    case TNameType::ftWindows:
      name = "Windows";
      break;
    case TNameType::ftSystem:
      name = "System";
      break;
    case TNameType::ftControl:
      name = "Control";
      break;
  }
  // At run time an empty ftNamed text takes the executable's name as well; while designing it goes
  // straight to "Temp".
  if (!designing && (fileType_ == TNameType::ftExeName || name.empty())) {
    // An unknown executable leaves the name empty, so that it falls back to "Temp".
    name = ExecutableIniName();
  }
  if (name.empty()) name = "Temp";
  // Remembered before the extension is added: ftDefault keeps "VELKIT" here and returns
  // "VELKIT.INI". A fallback sticks too, so an empty ftNamed text holds the fallback name after
  // the first reading.
  if (name != nameText_) nameText_ = name;
  if (name.find('.') == std::string::npos) name += kIniExtension;
  return name;
}

std::string TIniFileLinkFile::IniPath() const {
  const bool designing = IsDesigning();
  std::string folder;
  switch (fileLocation_) {
    case TFileLocation::flWindowsDir:
      folder = WithTrailingSlash(UserConfigFolder());
      break;
    case TFileLocation::flNamed:
      folder = pathText_;
      break;
    case TFileLocation::flSystemDir:
      folder = WithTrailingSlash(SystemConfigFolder());
      break;
    case TFileLocation::flExePath:
      if (designing) folder = "(exepath)";
      break;
  }
  // An empty flNamed path takes the executable's folder at run time. If that is unknown too, the
  // root follows below.
  if (!designing && (fileLocation_ == TFileLocation::flExePath || folder.empty()))
    folder = ExtractFilePath(ExecutablePath());
  if (folder.empty()) folder = kRootFolder;
  folder = WithTrailingSlash(folder);
  // The stored text includes the final slash, so SetIniPath sees "/etc/app" as a change from
  // "/etc/app/".
  if (folder != pathText_) pathText_ = folder;
  return folder;
}

// No separator is needed between the parts because IniPath ends in a slash. With the folder
// "/home/u/.config/" and ftDefault the result is "/home/u/.config/VELKIT.INI".
std::string TIniFileLinkFile::IniFileName() const {
  const std::string name = IniName();
  return IniPath() + name;
}

void TIniFileLinkFile::SetFileType(TNameType value) {
  // Writing ftDefault again is let through, because its folder and section are worked out anew
  // below.
  if (value == fileType_ && value != TNameType::ftDefault) return;
  Close();
  fileType_ = value;
  switch (value) {
    case TNameType::ftDefault: {
      // The default file beside the executable counts only while both are there, checked anew at
      // every such write.
      const std::string exe = ExecutablePath();
      const std::string besideExe =
          ChangeExtension(ExtractFilePath(exe) + DefaultFileName(), "INI");
      fileLocation_ = FileExists(besideExe) && FileExists(exe) ? TFileLocation::flExePath
                                                               : TFileLocation::flWindowsDir;
      break;
    }
    case TNameType::ftNamed:
      // Drops the name remembered for the former type, so the link does not carry it on as its
      // given name.
      nameText_.clear();
      break;
    case TNameType::ftExeName:
      break;
    case TNameType::ftWindows:
    case TNameType::ftSystem:
    case TNameType::ftControl:
      fileLocation_ = TFileLocation::flWindowsDir;
      break;
  }
  if (value == TNameType::ftDefault) {
    section_ = DefaultFileName();
    // Needs fileType_ to be set already, as IniName reads it. The section is the name up to its
    // first dot, so "VELKIT.INI" gives "VELKIT".
    const std::string name = ExtractFileName(IniName());
    section_ = name.substr(0, name.find('.'));
  }
}

void TIniFileLinkFile::SetFileLocation(TFileLocation value) {
  if (value == fileLocation_) return;
  if (fileType_ == TNameType::ftNamed)
    pathText_.clear();
  else if (fileType_ == TNameType::ftWindows || fileType_ == TNameType::ftSystem ||
           fileType_ == TNameType::ftControl)
    value = TFileLocation::flWindowsDir;  // these files live in the configuration folder only
  // Checked again because the value may just have been forced to flWindowsDir; an unchanged folder
  // must not close an open file.
  if (value == fileLocation_) return;
  Close();
  fileLocation_ = value;
}

// The text lasts only under ftNamed, as IniName replaces it under the other types. "tool.exe" is
// stored as "tool", "tool" as "tool.INI", and "tool.cfg" unchanged.
void TIniFileLinkFile::SetIniName(const std::string& value) {
  if (value == nameText_) return;
  Close();
  const std::size_t dot = value.rfind('.');
  if (dot != std::string::npos && UpperCase(value.substr(dot)) == ".EXE")
    nameText_ = ChangeExtension(value, "");
  else if (dot == std::string::npos)
    nameText_ = value + kIniExtension;
  else
    nameText_ = value;
}

// Stored as given; IniPath adds a missing final slash when read. Under locations other than
// flNamed the next reading replaces the text.
void TIniFileLinkFile::SetIniPath(const std::string& value) {
  if (value == pathText_) return;
  Close();
  pathText_ = value;
}

// "/etc/app/x.cfg" is split into the path "/etc/app/" and the name "x.cfg". A value without a
// folder gets the path "/".
void TIniFileLinkFile::SetIniFileName(const std::string& value) {
  if (value == IniFileName()) return;
  fileLocation_ = TFileLocation::flNamed;
  fileType_ = TNameType::ftNamed;
  SetIniPath(WithTrailingSlash(ExtractFilePath(value)));
  SetIniName(ExtractFileName(value));
}

// The placeholder is substituted on reading only; section_ itself stays empty.
std::string TIniFileLinkFile::Section() const {
  return section_.empty() ? kBlank : section_;
}

std::string TIniFileLinkFile::Entry() const {
  return entry_.empty() ? kBlank : entry_;
}

// Access

bool TIniFileLinkFile::IsReadOnly() const {
  // Goes by the resolved path, so the link need not be open and no lock is taken.
  return FileIsReadOnly(IniFileName());
}

void TIniFileLinkFile::SetIsReadOnly(bool value) {
  SetFileReadOnly(IniFileName(), value);
}

void TIniFileLinkFile::Open() {
  const bool designing = IsDesigning();
  // While designing, ftExeName yields only the placeholder "(exename)", which names no real file.
  if ((designing && fileType_ == TNameType::ftExeName) || IsOpen()) return;
  const std::string fileName = IniFileName();
  if (DirectoryExists(fileName)) throw Exception(fileName + " is a folder, not a settings file!");
  bool exists = FileExists(fileName);
  // Saved at once, before later calls can overwrite errno; it explains the failure when no
  // creation is tried.
  int lastError = errno;
  // A designer neither creates a missing file nor complains about it.
  if (!exists && designing) return;
  if (!exists && newFileOk_) {
    // Cleared so that the number read below comes from the creation attempt and not from the
    // lookup.
    errno = 0;
    if (ForceDirectories(ExtractFilePath(fileName))) CreateEmptyFile(fileName);
    lastError = errno;
    // Looked up again, since the file may have been made here or by another process meanwhile.
    exists = FileExists(fileName);
  }
  if (exists) {
    // The lock comes before the file object: if it cannot be had, the exception leaves file_ null
    // and the link counts as closed.
    TakeLock(fileName);
    file_ = std::make_unique<TIniFile>(fileName);
  } else if (!designing) {
    throw Exception(fileName + " does not exist!\r\n" + SysErrorMessage(lastError));
  }
}

void TIniFileLinkFile::TakeLock(const std::string& fileName) {
  // Every spelling of the file (links, "." and "..", another HOME) takes the one lock.
  std::error_code error;
  // canonical needs an existing file, which Open has made sure of before calling.
  const std::string canonical = std::filesystem::canonical(fileName, error).string();
  if (error) throw Exception("TIniFileLinkFile.Open error: " + fileName + ": " + error.message());
  const std::string lockName = IniLockName(canonical);
  if (lockName.empty()) throw EIniFileBlank(Name() + ": Specified a blank file-name");
  // Open's guard looks at file_ alone, so a lock can still be held here; it is given back before a
  // new one is made.
  if (lock_) {
    lock_->Release();
    lock_.reset();
  }
  try {
    // With the default waits the worst case is 10 times 30.1 seconds, about five minutes, as the
    // pause follows the last attempt too. The mutex is built on the first attempt and kept for the
    // others.
    for (int attempt = 1; attempt <= lockWaits_.Attempts; ++attempt) {
      if (!lock_) {
        try {
          lock_ = std::make_unique<TMutex>(lockName);
        } catch (const Exception& error) {
          throw Exception("TIniFileLinkFile.Open error: " + error.Message());
        }
      }
      // Blocks without handling messages, as any wait for the file does.
      if (lock_->WaitFor(lockWaits_.Wait)) return;
      std::this_thread::sleep_for(lockWaits_.Pause);
    }
  } catch (...) {
    // Covers a lock that cannot be built or waited for, so that no unowned mutex stays behind in
    // lock_.
    lock_.reset();
    throw;
  }
  // Every wait timed out, so nothing is owned and no Release is needed.
  lock_.reset();
  throw EIniFileBusy(fileName + " was busy for too long!");
}

void TIniFileLinkFile::Close() {
  // Naming setters close the link as well, so LeaveOpen has to be set after them to have an
  // effect.
  leaveOpen_ = false;
  if (lock_) {
    lock_->Release();
    lock_.reset();
  }
  file_.reset();
}

}  // namespace chorvane
