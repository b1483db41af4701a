#pragma once
// The program from start to end: what main() does.

namespace chorvane {

// Starts the application, creates the main window and runs until it is closed; answers the exit
// status. Anything that fails before the message loop runs is reported on stderr and in a message
// box, and answers 1.
int RunChorvane(int& argc, char** argv);

}  // namespace chorvane
