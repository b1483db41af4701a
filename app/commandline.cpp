/*
 * Turns argv into one TCommandLine and composes the texts for help, version and refusals. A single
 * pass over the arguments collects flags, values and the first error, and the action is chosen
 * only after the last argument, so the order of options does not decide it. Nothing is printed or
 * acted on here; RunChorvane reads the result.
 */
#include "app/commandline.h"

#include <string_view>

#include "platform/controls/application.h"

namespace chorvane {

namespace {

// Whether text is a chime's number on the 12-hour dial, in plain ASCII digits.
bool ReadChimeNumber(std::string_view text, int& number) {
  // Two characters at most keep the sum far from overflow: "07" reads as 7, while "012" is
  // refused.
  if (text.empty() || text.size() > 2) return false;
  number = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + (digit - '0');
  }
  // "0" and "13" fail only here, after number was written, so a caller may use number only when
  // the answer is true.
  return number >= 1 && number <= 12;
}

}  // namespace

TCommandLine ParseCommandLine(int argc, char** argv) {
  TCommandLine line;
  bool help = false;
  bool version = false;
  bool test = false;
  // Parsing goes on after a refusal, but the first error is the one kept.
  const auto refuse = [&line](const std::string& error) {
    if (line.error.empty()) line.error = error;
  };
  for (int i = 1; i < argc; ++i) {
    // A string_view must not be built from a null pointer, so a null entry reads as empty text.
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    // An option's value follows it, or comes after "=" in the same argument.
    const std::size_t equals = argument.find('=');
    // Without "=", equals is npos and substr returns the whole argument, so name works for both
    // spellings.
    const std::string_view name = argument.substr(0, equals);
    const bool attached = equals != std::string_view::npos;
    const auto value = [&](std::string_view& into) {
      if (attached) {
        // Cut at the first "=" only: --device=plughw:CARD=USB,DEV=0 gives plughw:CARD=USB,DEV=0.
        into = argument.substr(equals + 1);
        return true;
      }
      if (i + 1 >= argc || argv[i + 1] == nullptr) return false;
      // Moving i on keeps the loop from reading the value as an argument of its own.
      into = argv[++i];
      return true;
    };
    std::string_view given;
    if ((argument == "--help" || argument == "-h") && !attached) {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--minimized") {
      line.minimized = true;
    } else if (name == "--test") {
      if (!value(given)) {
        refuse("--test needs the number of a chime, from 1 to 12");
      } else if (!ReadChimeNumber(given, line.chime)) {
        refuse("--test takes the number of a chime, from 1 to 12, not \"" + std::string(given) +
               "\"");
      } else {
        test = true;
      }
    } else if (name == "--device") {
      if (!value(given) || given.empty())
        refuse("--device needs the name of a sound output device");
      else
        line.device = given;
    } else if (const int values = ToolkitOptionValues(argument); values >= 0) {
      // Indexes are stored in rising order, which lets RunChorvane move those entries to the front
      // of argv without overwriting one it still needs.
      line.toolkitArguments.push_back(i);
      if (values == 1) {
        if (i + 1 >= argc || argv[i + 1] == nullptr) {
          refuse(std::string(argument) + " needs a value");
        } else {
          // With -platform offscreen at 1 and 2, the list gets 1, 2 and the loop resumes at 3.
          line.toolkitArguments.push_back(++i);
        }
      }
    } else if (argument.starts_with("-")) {
      // Reached only after the toolkit has been asked, so its own dashed options are not refused
      // here.
      refuse("unknown option " + std::string(argument));
    } else {
      refuse("unexpected argument \"" + std::string(argument) + "\"");
    }
  }
  // When no branch applies, action keeps its initial Run.
  if (!line.error.empty())
    line.action = TCommandLine::TAction::Refuse;
  else if (help)
    line.action = TCommandLine::TAction::Help;
  else if (version)
    line.action = TCommandLine::TAction::Version;
  else if (test)
    line.action = TCommandLine::TAction::TestChime;
  return line;
}

std::string UsageText() {
  return std::string("Usage: ") + kProgram +
         " [--minimized] [--device NAME] [--test N] [--help] [--version]\n"
         "Try \"" +
         kProgram + " --help\" for more.\n";
}

std::string HelpText() {
  return std::string("Usage: ") + kProgram +
         " [OPTION]...\n"
         "Rings a bell chime at the top of every hour ticked in its window, from 6 am to 9 pm.\n"
         "\n"
         "  --minimized    start with the window minimised; the ticked hours still ring\n"
         "  --device NAME  play every chime on the ALSA device NAME instead of \"default\":\n"
         "                 plughw:CARD=USB,DEV=0, say, or pulse or pipewire for the sound\n"
         "                 server's default output (aplay -L lists the names)\n"
         "  --test N       play bell-N.wav (N from 1 to 12) once, without a window or any\n"
         "                 settings, and end: status 0 when it played to its end, else 1\n"
         "  --help         show this help and end\n"
         "  --version      show the version and end\n"
         "\n"
         "Qt's own options work too; -platform offscreen runs without a window.\n"
         "The settings file is VELKIT.INI beside the program when there is one, else\n"
         "$XDG_CONFIG_HOME/VELKIT.INI or ~/.config/VELKIT.INI. See man chorvane.\n";
}

std::string VersionText() {
  // The literals around CHORVANE_VERSION are joined at compile time, so the macro must expand to a
  // string literal.
  return std::string(kProgram) + " " CHORVANE_VERSION "\n";
}

}  // namespace chorvane
