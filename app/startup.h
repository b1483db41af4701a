#pragma once
// The program from start to end: what main() does.

#include <string>

namespace chorvane {

class TfrmBells;

// Makes every class that the program's stored definitions name known to the class registry: the
// framework's, the settings layer's, then the main window's with its definition. The platform's
// own come with the application's initialisation.
void RegisterProgramClasses();

// The line that says, where nobody sees the window, that the program started: its settings file,
// the ticked hours, the ring switch, the output device, and the ticked hours' chime files that are
// missing or unreadable.
std::string StartLine(TfrmBells& form);

// Starts the application, creates the main window and runs until it is closed; answers the exit
// status. Anything that fails before the message loop runs is reported on stderr and in a message
// box, and answers 1.
int RunChorvane(int& argc, char** argv);

}  // namespace chorvane
