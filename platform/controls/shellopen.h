#pragma once
// The desktop's "open" action on a file: the program associated with the file's type opens it.
// The path goes to the desktop as one file address, never through a shell.
#include <string>

namespace chorvane {

// Asks the desktop to open the file; false when it reports that it could not. Does not wait for
// the program it starts.
bool ShellOpen(const std::string& path);

}  // namespace chorvane
