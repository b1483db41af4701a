// The command line: what each option asks for and what is refused, the texts that --help,
// --version and a refusal print before anything else happens, and the one chime of --test.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/startup.h"
#include "platform/controls/application.h"
#include "platform/controls/screen.h"
#include "platform/media/alsahost.h"
#include "platform/system/files_testing.h"
#include "tests/platform/media/soundconfiguration.h"

namespace chorvane {
namespace {

namespace fs = std::filesystem;
using TAction = TCommandLine::TAction;

// A command line as main() gets it: writable words and a null after the last.
class Arguments {
 public:
  // The program's name goes in before the pointers are taken, because an insertion moves the
  // strings and a short string keeps its characters inside itself, so earlier pointers would
  // dangle. For {"--test", "8"} this leaves a count of 3 and four pointers, the last one null. A
  // copy of the object would still point into the original's words.
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "chorvane");
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
    count_ = static_cast<int>(words_.size());
  }
  // Hands out the stored count itself, so a callee that takes int& can write to it while this
  // object lives.
  int& Count() { return count_; }
  char** Values() { return pointers_.data(); }

 private:
  // Owns the characters that pointers_ refers to, so it must not change once the constructor has
  // run.
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
  int count_ = 0;
};

// Lists paths, folders included, but looks at no contents: comparing two results shows what was
// added or removed, not what was rewritten. The set makes the comparison independent of the order
// in which the folder is walked. A missing folder throws.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    files.insert(entry.path().string());
  return files;
}

TEST(CommandLine, EachOptionAsksForItsActionAndAnythingElseIsRefused) {
  // The defaults describe a command line that asks for nothing special, so a row names only what
  // differs. Designated initializers must keep the order of these fields.
  struct Case {
    std::vector<std::string> words;
    TAction action;
    bool minimized = false;
    int chime = 0;
    std::string device = "";
    // Positions in the argument array of the words left to the toolkit, counted with the program's
    // name as 0: "-platform offscreen --minimized" gives {1, 2}.
    std::vector<int> toolkit = {};
    std::string error = "";  // its beginning
  };
  // Several rows fix which request wins: help over version whatever their order, version over a
  // chime whose number is still kept, and an unknown option over help.
  const std::vector<Case> cases = {
      {.words = {}, .action = TAction::Run},
      {.words = {"--minimized"}, .action = TAction::Run, .minimized = true},
      {.words = {"--test", "8"}, .action = TAction::TestChime, .chime = 8},
      {.words = {"--test=12"}, .action = TAction::TestChime, .chime = 12},
      {.words = {"--test", "1", "--device", "hw:0"},
       .action = TAction::TestChime,
       .chime = 1,
       .device = "hw:0"},
      {.words = {"--device", "plughw:CARD=USB,DEV=0"},
       .action = TAction::Run,
       .device = "plughw:CARD=USB,DEV=0"},
      {.words = {"--device=pulse", "--minimized"},
       .action = TAction::Run,
       .minimized = true,
       .device = "pulse"},
      // A device's name is never taken for an option of the toolkit's.
      {.words = {"--device", "-platform"}, .action = TAction::Run, .device = "-platform"},
      {.words = {"-platform", "offscreen", "--minimized"},
       .action = TAction::Run,
       .minimized = true,
       .toolkit = {1, 2}},
      {.words = {"--platform", "xcb"}, .action = TAction::Run, .toolkit = {1, 2}},
      {.words = {"-style=fusion", "-reverse", "-display", ":1"},
       .action = TAction::Run,
       .toolkit = {1, 2, 3, 4}},
      {.words = {"-h"}, .action = TAction::Help},
      {.words = {"--version", "--help"}, .action = TAction::Help},
      {.words = {"--test", "8", "--version"}, .action = TAction::Version, .chime = 8},
      {.words = {"--foo"}, .action = TAction::Refuse, .error = "unknown option --foo"},
      {.words = {"--help", "--foo"}, .action = TAction::Refuse, .error = "unknown option --foo"},
      {.words = {"--minimized=yes"},
       .action = TAction::Refuse,
       .error = "unknown option --minimized=yes"},
      {.words = {"-"}, .action = TAction::Refuse, .error = "unknown option -"},
      {.words = {"bells"}, .action = TAction::Refuse, .error = "unexpected argument \"bells\""},
      {.words = {"--test"}, .action = TAction::Refuse, .error = "--test needs"},
      {.words = {"--test", "0"}, .action = TAction::Refuse, .error = "--test takes"},
      {.words = {"--test", "13"}, .action = TAction::Refuse, .error = "--test takes"},
      {.words = {"--test", "+8"}, .action = TAction::Refuse, .error = "--test takes"},
      {.words = {"--test", "08x"}, .action = TAction::Refuse, .error = "--test takes"},
      {.words = {"--test", "\xd9\xa8"},
       .action = TAction::Refuse,
       .error = "--test takes"},  // Arabic 8
      {.words = {"--device"}, .action = TAction::Refuse, .error = "--device needs"},
      {.words = {"--device="}, .action = TAction::Refuse, .error = "--device needs"},
      {.words = {"-platform"},
       .action = TAction::Refuse,
       .toolkit = {1},
       .error = "-platform needs a value"},
  };
  for (const Case& c : cases) {
    Arguments arguments(c.words);
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    SCOPED_TRACE(shown);
    const TCommandLine line = ParseCommandLine(arguments.Count(), arguments.Values());
    EXPECT_EQ(line.action, c.action);
    // Compared before the refusal branch, since a refused line reports these too: "-platform"
    // without its value still yields {1}.
    EXPECT_EQ(line.toolkitArguments, c.toolkit);
    if (c.action == TAction::Refuse) {
      // A search backwards from position 0 can match only at the start, so this tests for a
      // prefix. An empty expectation would match any text, so a refusing row has to give one.
      EXPECT_EQ(line.error.rfind(c.error, 0), 0u) << line.error;
      // What a refused line holds for minimized, chime and device is left open.
      continue;
    }
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.minimized, c.minimized);
    EXPECT_EQ(line.chime, c.chime);
    EXPECT_EQ(line.device, c.device);
  }
}

// The usage names every option that the help explains (the manual page is checked against the
// help end to end).
TEST(CommandLine, TheUsageNamesEveryOptionOfTheHelp) {
  // An option's line begins with two blanks and the option, which ends at the next blank.
  std::set<std::string> inHelp;
  std::istringstream help(HelpText());
  for (std::string text; std::getline(help, text);) {
    // For a line starting "  --test N" the next blank after position 2 is at 8, so 6 characters
    // are taken: "--test". If no blank follows, the length is huge and substr stops at the end of
    // the line.
    if (text.rfind("  --", 0) == 0) inHelp.insert(text.substr(2, text.find(' ', 2) - 2));
  }
  // The fixed list keeps the loop below from passing on an empty set if the layout of the help
  // changes and no line is recognized.
  EXPECT_EQ(inHelp,
            (std::set<std::string>{"--minimized", "--device", "--test", "--help", "--version"}));
  for (const std::string& name : inHelp)
    EXPECT_NE(UsageText().find(name), std::string::npos) << name << " in the usage";
}

// Runs the program's start inside the test process, so whatever a run sets process-wide outlasts
// it and has to be undone by the test or its fixture.
class CommandLineRun : public testing::Test {
 protected:
  void SetUp() override {
    // Both variables must be set by whoever runs the tests, since a path cannot be built from a
    // null pointer.
    home_ = std::getenv("HOME");
    config_ = std::getenv("XDG_CONFIG_HOME");
  }

  // Runs the program's start with these words; keeps what it wrote on stdout and stderr.
  int Run(std::vector<std::string> words) {
    // Must outlive the call below, which works on pointers into it.
    Arguments arguments(std::move(words));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = RunChorvane(arguments.Count(), arguments.Values());
    // Fetching the text also ends the capture. Both have to end before the next Run, as googletest
    // allows only one capture of each stream at a time.
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return status;
  }

  fs::path home_;
  fs::path config_;
  // Hold the output of the latest Run only; each call replaces them.
  std::string out_;
  std::string err_;
};

TEST_F(CommandLineRun, HelpVersionAndARefusalPrintAndEndBeforeAnythingStarts) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
  };
  // Requested texts go to stdout with status 0; a refusal goes to stderr with status 2 and is
  // followed by the usage.
  const std::vector<Case> cases = {
      {{"--help"}, 0, HelpText(), ""},
      {{"--version"}, 0, "chorvane 1.0\n", ""},
      {{"--foo"}, 2, "", "chorvane: unknown option --foo\n" + UsageText()},
      {{"--test", "99"},
       2,
       "",
       "chorvane: --test takes the number of a chime, from 1 to 12, not "
       "\"99\"\n" +
           UsageText()},
  };
  // Taken once before the loop, so a file left by one row also shows in the rows after it.
  const std::set<std::string> before = FilesBelow(home_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    EXPECT_EQ(Run(c.words), c.status);
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(err_, c.err);
    // No window, no settings file read or made, no lock taken.
    EXPECT_EQ(Application.MainForm(), nullptr);
    EXPECT_EQ(Screen.FormCount(), 0);
    EXPECT_EQ(FilesBelow(home_), before);
  }
  // The first row compares the output with HelpText() itself and would accept any wording, even
  // none; this pins a piece of the text.
  EXPECT_NE(HelpText().find("Usage: chorvane [OPTION]..."), std::string::npos);
}

// A 16-bit mono 8 kHz WAV file whose samples count up from first, so that a lost, repeated or
// foreign frame shows.
std::string CountingWave(int frames, int first, std::string* samples) {
  // Writes the lowest byte first, as WAV wants: le(8000, 4) gives the bytes 40 1F 00 00 in
  // hexadecimal.
  const auto le = [](std::uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
  };
  samples->clear();
  // Samples wrap at 16 bits. With 4000 frames from 100 they run from 100 to 4099 without a repeat
  // and take 8000 bytes.
  for (int i = 0; i < frames; ++i) *samples += le(static_cast<std::uint16_t>(first + i), 2);
  const auto size = static_cast<std::uint32_t>(samples->size());
  // The RIFF size is the file's length without its first 8 bytes: a 44-byte header less 8 is 36,
  // so 8000 bytes of samples give 8036. The rate of 16000 bytes a second is 8000 frames of 2
  // bytes, and must change with the format.
  return "RIFF" + le(36 + size, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) +
         le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(size, 4) + *samples;
}

// --test in a program folder of the test's own, where the program's path points, with bell-8.wav
// and no bell-9.wav; the default device writes into captures/last.raw of the test's home.
class TestChime : public CommandLineRun {
 protected:
  void SetUp() override {
    // Comes first because it sets home_, from which the paths below are built.
    CommandLineRun::SetUp();
    folder_ = home_ / "program";
    fs::create_directories(folder_);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a test plays it. bell8_ receives the samples without the header, which is the form a
    // raw capture has.
    std::ofstream(folder_ / "bell-8.wav", std::ios::binary) << CountingWave(4000, 100, &bell8_);
    std::ofstream(folder_ / "bell-7.wav", std::ios::binary) << "RIFF, but no wave";
    // A link left by an interrupted run would make create_symlink throw. The link's target need
    // not exist; here only its folder does.
    fs::remove(home_ / "exe");
    fs::create_symlink(folder_ / "chorvane", home_ / "exe");
    SetExecutableLinkForTesting((home_ / "exe").string());
    // Old captures go, so that what a test finds there was written by its own run.
    for (const char* name : {"last.raw", "second.raw"}) fs::remove(home_ / "captures" / name);
  }
  void TearDown() override {
    ResetExecutableLinkForTesting();
    // A run with --device leaves its choice set for the process, and the next test expects the
    // default device.
    SetSoundOutputDevice("");
    fs::remove_all(folder_);
    fs::remove(home_ / "exe");
  }

  std::string Captured(const char* name) const { return FileBytes(home_ / "captures" / name); }
  std::string FileOf(int number) const {
    return (folder_ / ("bell-" + std::to_string(number) + ".wav")).string();
  }

  fs::path folder_;
  std::string bell8_;
};

TEST_F(TestChime, PlaysTheChimeWholeOnTheDefaultDeviceWithoutAWindowOrSettings) {
  // Only the configuration folder is compared, because playing writes a capture elsewhere below
  // the home.
  const std::set<std::string> before = FilesBelow(config_);
  EXPECT_EQ(Run({"--test", "8"}), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Captured("last.raw"), bell8_);
  EXPECT_EQ(Screen.FormCount(), 0);
  EXPECT_EQ(FilesBelow(config_), before);
}

TEST_F(TestChime, AChimeThatDoesNotPlayIsOneLineNamingTheFileAndTheReason) {
  struct Case {
    std::vector<std::string> words;
    int number;
    std::string reason;  // a part of it
  };
  // Three stages of failure: the file is missing, the file is there but is no sound, and the file
  // is good but the device is unknown.
  const std::vector<Case> cases = {
      {{"--test", "9"}, 9, std::strerror(ENOENT)},
      {{"--test=7"}, 7, "bell-7.wav"},
      {{"--test", "8", "--device", "nowhere"}, 8, "\"nowhere\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // A chime that fails ends with 1, which sets it apart from the 2 of a refused command line.
    EXPECT_EQ(Run(c.words), 1);
    const std::string start = "chorvane: cannot play " + FileOf(c.number) + ": ";
    EXPECT_EQ(err_.rfind(start, 0), 0u) << err_;
    // The search starts after the prefix, which already holds the file's path; otherwise
    // "bell-7.wav" would be found there and prove nothing about the reason.
    EXPECT_NE(err_.find(c.reason, start.size()), std::string::npos) << err_;
    // The first line break must also be the last character. Empty output would slip through here,
    // as npos equals size() - 1 for size 0, but the prefix check above catches it.
    EXPECT_EQ(err_.find('\n'), err_.size() - 1) << "one line: " << err_;
    EXPECT_EQ(out_, "");
    EXPECT_EQ(Captured("last.raw"), "");
    SetSoundOutputDevice("");
  }
}

TEST_F(TestChime, TheChosenDeviceGetsTheChimeAndTheDefaultOneNothing) {
  const fs::path captures = home_ / "captures";
  // Both devices are ALSA file plugins over a null slave: the frames go into a file and no sound
  // card is needed. The raw format adds no header, so a capture can be compared with bell8_
  // directly. Separate files show which device was used.
  const TSoundConfiguration two(home_ / "two-devices.conf",
                                "pcm.!default { type file; slave.pcm { type null }; file \"" +
                                    (captures / "last.raw").string() + "\"; format raw }\n" +
                                    "pcm.second { type file; slave.pcm { type null }; file \"" +
                                    (captures / "second.raw").string() + "\"; format raw }\n");
  EXPECT_EQ(Run({"--device", "second", "--test", "8"}), 0) << err_;
  // The choice is still in force after the run has ended, which is why TearDown resets it.
  EXPECT_EQ(SoundOutputDevice(), "second");
  EXPECT_EQ(Captured("second.raw"), bell8_);
  EXPECT_EQ(Captured("last.raw"), "");
}

}  // namespace
}  // namespace chorvane
