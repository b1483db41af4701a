// Takes a picture of the real main window for the user guide: the window is created from its stored
// definition as the program creates it, shown on Qt's offscreen platform, and grabbed into a PNG.
//
//   screenshot OUTPUT.png
//
// The settings it starts from are its own (a temporary configuration folder holding a few ticked
// hours), and the clock reads a fixed time in a British English locale (24-hour), so the picture is
// the same on every machine and no user's settings are read or written.
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "app/frmbells.h"
#include "app/startup.h"
#include "platform/controls/application.h"
#include "platform/controls/form.h"
#include "platform/system/clock_testing.h"
#include "platform/system/namedlock_testing.h"
#include "platform/system/timeformat_testing.h"

namespace {

// The state of the guide's example: ringing on, 8 am, noon, 1 pm and 6 pm ticked.
const char* const kSettings =
    "[TfrmBells]\r\n"
    "cbRing=TRUE\r\n"
    "cb8=TRUE\r\n"
    "cb12=TRUE\r\n"
    "cb13=TRUE\r\n"
    "cb18=TRUE\r\n";

int TakeScreenshot(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot OUTPUT.png\n");
    return 2;
  }
  const std::string output = argv[1];
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "screenshot: cannot create a temporary folder\n");
    return 1;
  }
  const std::string folder = home.path().toStdString();
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  // The settings' lock folder too: it is made in the password database's home, not $HOME.
  chorvane::SetNamedLockHomeForTesting(folder);
  {
    std::ofstream settings(folder + "/VELKIT.INI", std::ios::binary);
    settings << kSettings;
    if (!settings.flush()) {
      std::fprintf(stderr, "screenshot: cannot write %s/VELKIT.INI\n", folder.c_str());
      return 1;
    }
  }

  chorvane::SetClockForTesting([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 56, 0)); });
  chorvane::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedKingdom));

  using chorvane::Application;
  Application.Initialize(argc, argv);
  chorvane::RegisterProgramClasses();
  chorvane::TfrmBells* window = nullptr;
  Application.CreateForm(window);

  bool saved = false;
  // Once the window is shown and activated (the clock label shows the time), grab it and close.
  QTimer grabTimer;
  grabTimer.setSingleShot(true);
  QObject::connect(&grabTimer, &QTimer::timeout, [&] {
    try {
      const QPixmap picture = window->Widget()->grab();
      saved = !picture.isNull() && picture.save(QString::fromStdString(output), "PNG");
      if (!saved) std::fprintf(stderr, "screenshot: cannot write %s\n", output.c_str());
      Application.MainForm()->Close();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "screenshot: %s\n", error.what());
      Application.Terminate();
    }
  });
  grabTimer.start(200);
  Application.Run();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return TakeScreenshot(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "screenshot: %s\n", error.what());
    return 1;
  }
}
