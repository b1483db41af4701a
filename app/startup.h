#pragma once
// The program from start to end: what main() does, and the command line it is given.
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

// Plays bell-<number>.wav from the program's folder once on the sound output, without a window or
// any settings, and answers 0 when it played to its end; otherwise it writes one line naming the
// file and the reason to stderr and answers 1.
int PlayChimeOnce(int number);

// Runs what the command line asks for and answers the exit status: --help and --version print and
// answer 0, a refused command line prints the usage and answers 2, all three before any display
// or settings file is looked at; --test plays a chime (PlayChimeOnce). Otherwise it starts the
// application, creates the main window and runs until it is closed. Anything that fails before the
// message loop runs is reported on stderr and in a message box, and answers 1.
int RunChorvane(int& argc, char** argv);

}  // namespace chorvane
