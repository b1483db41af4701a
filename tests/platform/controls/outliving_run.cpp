// A program whose forms and media players outlive the message loop: it runs the loop, ends it and
// returns from main without freeing them, as a program that forgets to may. The application's
// tests start it and expect a clean end (status 0, nothing reported by a sanitizer).
//
//   outliving_run unowned-form   a form that the application does not own, with an open player
//   outliving_run lone-player    an open media player that no form owns
//   outliving_run never-run      the main form with its player, and Run never called
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/controls/application.h"
#include "platform/controls/mediaplayer.h"

namespace {

using namespace chorvane;

// A short, valid chime in the isolated home that the tests give this program.
std::string WriteChime(const std::string& home) {
  std::string path = home + "/outliving.wav";
  const std::string silence(1600, '\0');  // 800 frames, 16-bit mono
  auto le32 = [](unsigned v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  std::ofstream(path, std::ios::binary)
      << "RIFF" << le32(36 + silence.size()) << "WAVE"
      << "fmt " << le32(16) << std::string("\x01\x00\x01\x00", 4) << le32(8000) << le32(16000)
      << std::string("\x02\x00\x10\x00", 4) << "data" << le32(silence.size()) << silence;
  return path;
}

TMediaPlayer* OpenPlayer(TComponent* owner, const std::string& chime) {
  auto* player = Create<TMediaPlayer>(owner);
  player->SetFileName(chime);
  player->Open();
  player->Play();
  return player;  // left open
}

}  // namespace

int main(int argc, char** argv) {
  // It plays to the default device: only inside a test's home, whose ALSA setup writes to a file.
  const char* home = std::getenv("HOME");
  if (home == nullptr || !std::ifstream(std::string(home) + "/.asoundrc")) {
    std::fprintf(stderr, "outliving_run: run by the application's tests only\n");
    return 2;
  }
  Application.Initialize(argc, argv);
  const std::string scenario = argc > 1 ? argv[1] : "";
  const std::string chime = WriteChime(home);

  TForm* mainForm = nullptr;
  Application.CreateForm(mainForm);
  if (scenario == "unowned-form") {
    TForm* left = Create<TForm>(nullptr);
    OpenPlayer(left, chime);
    left->Show();
  } else if (scenario == "lone-player") {
    OpenPlayer(nullptr, chime);
  } else if (scenario == "never-run") {
    OpenPlayer(mainForm, chime);
    return 0;
  } else {
    std::fprintf(stderr, "outliving_run: unknown scenario '%s'\n", scenario.c_str());
    return 2;
  }
  QTimer::singleShot(0, [] { Application.Terminate(); });
  return Application.Run();
}
