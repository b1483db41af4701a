#pragma once
// The command line: what it asks for, and the texts that --help, --version and a refusal print.
#include <string>
#include <vector>

namespace chorvane {

// The program's name as its messages begin with it.
inline constexpr const char* kProgram = "chorvane";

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

}  // namespace chorvane
