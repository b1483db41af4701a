#pragma once
// Files and folders: existence, creating folders, the read-only attribute, the program's own path,
// the file of the module that holds an address, the configuration folders that stand in for the
// Windows and system folders, and file-name parts. Paths use "/" as their only separator.
#include <string>

namespace chorvane {

// True when path names an entry that is not a folder (a symbolic link counts as what it points to).
bool FileExists(const std::string& path);
// True when path names a folder (or a symbolic link to one).
bool DirectoryExists(const std::string& path);
// Creates the folder path with every missing parent; true when the folder exists afterwards. Never
// throws; false for an empty path and where a file blocks the way or permission is lacking, with
// errno telling why.
bool ForceDirectories(const std::string& path);
// Creates path as a new empty file: true when this call created it. Never truncates a file that is
// there (another process may have just made and filled it) and never creates through a symbolic
// link, which could lead anywhere. False otherwise, with errno telling why: EEXIST when an entry of
// that name is already there, a symbolic link to a missing file included.
bool CreateNewFile(const std::string& path);

// Why path cannot be read as a file: empty when it names a regular file (or a link to one) that
// opens for reading, else the system's reason ("No such file or directory", "Permission denied")
// or "not a regular file".
std::string FileReadProblem(const std::string& path);

// The read-only attribute: the owner may not write the file. False for a missing file.
bool FileIsReadOnly(const std::string& path);
// Setting it takes away every write permission; clearing it gives the owner write permission back
// and leaves group and others as they are, so a file never becomes writable for everyone. False
// when the file is missing or its permissions cannot be changed.
bool SetFileReadOnly(const std::string& path, bool readOnly);

// The full path of the running program, from /proc/self/exe; where that cannot be read (no /proc
// in a container or chroot), the command remembered by RememberStartCommand; empty when neither is
// known, never a path relative to the working folder.
std::string ExecutablePath();
// Remembers the program's path from the command that started it (argv[0]): made absolute against
// the working folder, or looked up in $PATH when it names no folder, as they are now. Call it at
// start-up, before anything changes the working folder.
void RememberStartCommand(const std::string& argv0);
// The file of the module that holds the code or data at address: the executable, or the shared
// library it was loaded from, as the dynamic loader names it. Empty for an address outside every
// module (null among them).
std::string ModuleFileName(const void* address);

// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config (the account's home folder when $HOME is not absolute). No trailing "/".
std::string UserConfigFolder();
// The first absolute folder in $XDG_CONFIG_DIRS (colon-separated), else "/etc/xdg". No trailing
// "/".
std::string SystemConfigFolder();

// The folder part of path up to and including its last "/"; empty when it has none.
std::string ExtractFilePath(const std::string& path);
// The part of path after its last "/".
std::string ExtractFileName(const std::string& path);
// path with the extension of its file-name part replaced by ext, which is used as given (so it
// carries its own leading "."; an empty ext removes the extension). The extension starts at the
// last "." of the file-name part, so ".profile" is all extension and a "." in a folder name does
// not count; a name without one gets ext appended.
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// The system's message text for an error number (errno value); 0 gives the text for success.
std::string SysErrorMessage(int errorCode);

}  // namespace chorvane
