#pragma once
// The program from start to end: what main() does, and the command line it is given.
#include <string>
#include <vector>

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

// What the command line asks for. The toolkit's own options (-platform offscreen, say) are left
// to the toolkit and listed in toolkitArguments, by their index in argv.
struct TCommandLine {
  enum class TAction {
    Run,        // the window, ringing the ticked hours
    Help,       // --help: the options, then the end
    Version,    // --version: the version, then the end
    TestChime,  // --test N: one chime, no window
    Refuse,     // an option that is not known, or one without its value: error says which
  };
  TAction action = TAction::Run;
  bool minimized = false;  // --minimized
  int chime = 0;           // --test: the chime's number on the 12-hour dial, 1 to 12
  std::string device;      // --device: the sound output device; empty for the default one
  std::string error;
  std::vector<int> toolkitArguments;
};

// Reads argv[1] to argv[argc - 1]. Options are --minimized, --device NAME, --test N, --help and
// --version (a value also as --device=NAME, --test=N); anything else that is not an option of the
// toolkit is refused. Refusals win over --help and --version, which win over the rest.
TCommandLine ParseCommandLine(int argc, char** argv);

// The texts that --help and --version print on stdout, and the short usage that follows a refusal
// on stderr.
std::string HelpText();
std::string VersionText();
std::string UsageText();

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
