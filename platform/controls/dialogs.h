#pragma once
// Simple message dialogs.
#include <string>

namespace chorvane {

// Shows text in a modal box captioned with the application's title, with a single OK button,
// centred on the screen, and returns when it is closed. Lines may be separated by CR LF or LF.
// Timers and other events go on while it is open. Where nobody sees the windows
// (TApplication::Unattended) no box opens: ShowMessage returns at once, and ShowErrorMessage
// writes its text to stderr.
void ShowMessage(const std::string& text);
// The same box marked as an error: how an error that escaped an event handler is shown.
void ShowErrorMessage(const std::string& text);

}  // namespace chorvane
