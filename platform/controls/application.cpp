#include "platform/controls/application.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/controls/application_testing.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/platformclasses.h"
#include "platform/controls/screen.h"
#include "platform/core/exception.h"
#include "platform/core/exceptionreporter.h"
#include "platform/media/stopforexit.h"
#include "platform/media/waitduty.h"
#include "platform/system/files.h"
#include "platform/system/servicenotify.h"
#include "platform/system/thread.h"

namespace chorvane {

// Made once and never destroyed, like the screen: neither depends on the order in which static
// objects of different files are destroyed, and whatever outlives Run (a form, a media player)
// is left in place for the end of the process instead of being torn down after the toolkit.
TApplication& Application = *new TApplication();

namespace {

// What HelpCommand hands the file to in place of the desktop's program; none outside tests.
THelpViewer& HelpViewer() {
  static THelpViewer viewer;
  return viewer;
}

// The self-pipe: a signal handler may only write a byte; the message loop does the rest.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int /*signal*/) {
  // A chime that plays holds the message loop: cut it, so that the end follows at once.
  RequestSoundStopForExit();
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

void ReportToApplication(const std::exception& error) {
  Application.HandleException(error);
}

QtMessageHandler previousMessageHandler = nullptr;

// While the toolkit starts, its messages are held back: a display that cannot be opened ends in
// the toolkit's fatal message, and the program says why in one line instead.
std::atomic<bool> toolkitStarting{false};
std::mutex heldMessagesMutex;
struct THeldMessage {
  QtMsgType type;
  QString category;
  QString text;
};
std::vector<THeldMessage> heldMessages;

// The held messages' text in one line: what the toolkit said of the display that it could not
// open, before its generic advice to reinstall.
std::string WhyTheToolkitFailed(const QString& fatal) {
  QStringList reasons;
  {
    std::lock_guard lock(heldMessagesMutex);
    for (const THeldMessage& held : heldMessages)
      if (held.type != QtDebugMsg && held.type != QtInfoMsg &&
          !held.text.startsWith(QLatin1String("Could not load the Qt platform plugin")))
        reasons << held.text.trimmed();
  }
  if (reasons.isEmpty()) reasons << fatal.section(QLatin1Char('\n'), 0, 0).trimmed();
  return reasons.join(QLatin1String("; ")).toStdString();
}

// The toolkit writes one of these warnings just before it ends the process over a broken
// connection to its display, on whichever thread noticed; nothing else tells the program.
void WatchToolkitMessages(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
  // A C callback of the toolkit's: nothing may escape it.
  try {
    if (toolkitStarting.load()) {
      if (type == QtFatalMsg) Application.ExitOnDisplayNotOpened(WhyTheToolkitFailed(message));
      std::lock_guard lock(heldMessagesMutex);
      heldMessages.push_back(
          {type, QString::fromUtf8(context.category != nullptr ? context.category : ""), message});
      return;
    }
    if (message.startsWith(QLatin1String("The X11 connection broke")) ||
        message.startsWith(QLatin1String("The Wayland connection")))
      Application.SaveOnDisplayLost();
    if (previousMessageHandler != nullptr) previousMessageHandler(type, context, message);
  } catch (...) {
    if (toolkitStarting.load() && type == QtFatalMsg)
      Application.ExitOnDisplayNotOpened("out of memory while reading its reason");
  }
}

// Passes on what was held back while the toolkit started, as if it had not been.
void ReleaseHeldMessages() {
  std::vector<THeldMessage> held;
  {
    std::lock_guard lock(heldMessagesMutex);
    held.swap(heldMessages);
  }
  for (const THeldMessage& message : held) {
    const QByteArray category = message.category.toUtf8();
    const QMessageLogContext context(nullptr, 0, nullptr,
                                     category.isEmpty() ? nullptr : category.constData());
    if (previousMessageHandler != nullptr)
      previousMessageHandler(message.type, context, message.text);
  }
}

// The X11 connection, where the toolkit has one: readable from any thread.
std::atomic<xcb_connection_t*> x11Connection{nullptr};

// A chime keeps the GUI thread from the events that would tell it that its X server went
// away; the reader thread's connection knows at once.
bool DisplayConnectionBroken() noexcept {
  xcb_connection_t* connection = x11Connection.load();
  return connection != nullptr && xcb_connection_has_error(connection) != 0;
}

// While a chime is waited for: the watchdog still hears from the program, and a display that
// went away cuts the chime, so that the save and the end follow at once.
void DutyWhileASoundIsWaitedFor() noexcept {
  PingServiceWatchdogIfDue();
  if (DisplayConnectionBroken()) RequestSoundStopForExit();
}

// How long the thread that reports the display's loss waits for the GUI thread's save before the
// toolkit ends the process: a chime is cut within a second, and a save takes a few writes.
constexpr std::chrono::seconds kDisplayLostSaveBound{5};

std::mutex displayLostMutex;
std::condition_variable displayLostSaved;
bool displayLostSaveDone = false;
bool displayLostSaveAsked = false;

}  // namespace

bool DisplayChosen(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr &&
        (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0))
      return true;
  return false;
}

int ToolkitOptionValues(std::string_view argument) {
  // The application's, the toolkit's GUI layer's and the X11 platform's options.
  static constexpr std::string_view kSwitches[] = {"reverse", "widgetcount", "nograb", "dograb",
                                                   "sync",    "testability", "qdevel", "qdebug"};
  static constexpr std::string_view kWithValue[] = {"platform",        "platformpluginpath",
                                                    "platformtheme",   "plugin",
                                                    "qwindowgeometry", "qwindowicon",
                                                    "qwindowtitle",    "geometry",
                                                    "title",           "icon",
                                                    "display",         "name",
                                                    "visual",          "session",
                                                    "style",           "stylesheet",
                                                    "qmljsdebugger"};
  static constexpr std::string_view kWithValueAfterEquals[] = {"style", "stylesheet", "session",
                                                               "qmljsdebugger"};
  if (argument.starts_with("--")) argument.remove_prefix(1);
  if (!argument.starts_with("-")) return -1;
  argument.remove_prefix(1);
  for (std::string_view name : kSwitches)
    if (argument == name) return 0;
  for (std::string_view name : kWithValue)
    if (argument == name) return 1;
  for (std::string_view name : kWithValueAfterEquals)
    if (argument.starts_with(name) && argument.substr(name.size()).starts_with("=")) return 0;
  return -1;
}

std::string TitleFromExeName(const std::string& exeName) {
  std::string name = ExtractFileName(exeName);
  name = name.substr(0, name.find('.'));
  const QString title = QString::fromStdString(name);
  const qsizetype firstLength = !title.isEmpty() && title[0].isHighSurrogate() ? 2 : 1;
  return (title.left(firstLength) + title.mid(firstLength).toLower()).toStdString();
}

const TClassInfo& TApplication::StaticClass() {
  static const TClassInfo info("TApplication", &TComponent::StaticClass());
  return info;
}

TApplication::TApplication() = default;

TApplication::~TApplication() {
  // The program's own application is never destroyed; any other frees the forms that a run
  // never freed, and leaves the toolkit to the end of the process.
  DestroyComponents();
  (void)toolkit_.release();
}

void TApplication::Initialize(int& argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) RememberStartCommand(argv[0]);
  WatchForDisplayLoss();
  if (QCoreApplication::instance() == nullptr) {
    // The toolkit would abort the process, with advice to reinstall it.
    if (!DisplayChosen(argc, argv)) {
      std::string message =
          "no display: none of DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM is set";
      if (!startFailureAdvice_.empty()) message += "; " + startFailureAdvice_;
      throw ENoDisplay(message);
    }
    toolkitStarting.store(true);
    try {
      toolkit_ = std::make_unique<QApplication>(argc, argv);
    } catch (...) {
      toolkitStarting.store(false);
      ReleaseHeldMessages();
      throw;
    }
    toolkitStarting.store(false);
    ReleaseHeldMessages();
  }
  Initialize();
  unattended_ = !Screen.SeenByPerson();
  if (auto* x11 = toolkit_ != nullptr
                      ? toolkit_->nativeInterface<QNativeInterface::QX11Application>()
                      : nullptr)
    x11Connection.store(x11->connection());
  SetSoundWaitDuty(&DutyWhileASoundIsWaitedFor);
}

void TApplication::WatchForDisplayLoss() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  previousMessageHandler = qInstallMessageHandler(&WatchToolkitMessages);
}

void TApplication::ExitOnDisplayNotOpened(const std::string& reason) noexcept {
  // Inside the toolkit's start, which cannot be unwound: nothing has been made that needs
  // an orderly end.
  try {
    std::string line = ExtractFileName(ExeName());
    if (line.empty()) line = "error";
    line += ": no display: the toolkit could not open it: " + reason;
    if (!startFailureAdvice_.empty()) line += "; " + startFailureAdvice_;
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  } catch (...) {
    // Out of memory while saying why: the status still tells.
  }
  std::_Exit(1);
}

void TApplication::SaveOnDisplayLost() noexcept {
  displayLost_ = true;        // from here on nothing may wait for a window
  RequestSoundStopForExit();  // the program ends: no chime may hold up the save or the exit
  const QCoreApplication* toolkit = QCoreApplication::instance();
  if (toolkit == nullptr) return;
  if (QThread::currentThread() == toolkit->thread()) {
    SaveForDisplayLoss();
    return;
  }
  // Forms belong to the GUI thread: it saves, and this thread, which the toolkit ends the
  // process from once this returns, waits for that with a bound.
  try {
    std::unique_lock lock(displayLostMutex);
    const bool ask = !displayLostSaveAsked;
    displayLostSaveAsked = true;
    lock.unlock();
    if (ask) TThread::Queue([this] { SaveForDisplayLoss(); });
    lock.lock();
    displayLostSaved.wait_for(lock, kDisplayLostSaveBound, [] { return displayLostSaveDone; });
  } catch (...) {
    // No memory or no lock: the process ends as the toolkit decided.
  }
}

void TApplication::SaveForDisplayLoss() noexcept {
  if (!savedOnDisplayLost_) {
    savedOnDisplayLost_ = true;
    LogUnattended("the display went away: saving the window's settings and ending");
    if (mainForm_ != nullptr) CallEventHandler(mainForm_->OnDestroy(), mainForm_);
  }
  try {
    {
      std::lock_guard lock(displayLostMutex);
      displayLostSaveDone = true;
    }
    displayLostSaved.notify_all();
  } catch (...) {
    // The reporting thread's wait ends at its bound.
  }
}

void TApplication::Initialize() {
  RegisterPlatformClasses();
  SetExceptionReporter(&ReportToApplication);
  // The message loop ends when the main form closes, not when the last window does.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::BeginMainFormCycle() {
  terminated_ = false;
}

void TApplication::AdoptMainFormIcon() {
  if (mainForm_ != nullptr && QGuiApplication::instance() != nullptr)
    QGuiApplication::setWindowIcon(
        mainForm_->Widget() != nullptr ? mainForm_->Widget()->windowIcon() : QIcon());
}

int TApplication::Run() {
  if (mainForm_ != nullptr && !terminated_) {
    switch (showCmd_) {
      case SW_SHOWMAXIMIZED:
        mainForm_->SetWindowState(TWindowState::wsMaximized);
        mainForm_->Show();
        break;
      case SW_SHOWMINNOACTIVE:
        mainForm_->SetWindowState(TWindowState::wsMinimized);
        Minimize();
        break;
      default:
        mainForm_->Show();
        break;
    }
    StartServiceNotifications(toolkit_ != nullptr ? toolkit_.get() : QCoreApplication::instance());
    if (!terminated_) QApplication::exec();
  }
  // Freed here, while the toolkit still exists: the main form first, so that its OnDestroy runs
  // while it is still the main form, then any other form that the application owns.
  Free(mainForm_);
  DestroyComponents();
  // A form that someone else owns may outlive the run; its window needs the toolkit until the
  // end of the process.
  if (Screen.FormCount() == 0)
    toolkit_.reset();
  else
    (void)toolkit_.release();
  return 0;
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);  // also ends the loop of any modal box that is open
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents();
}

void TApplication::Minimize() {
  if (mainForm_ != nullptr) mainForm_->ShowMinimizedWithoutActivating();
}

std::string TApplication::Title() const {
  return titleSet_ ? title_ : TitleFromExeName(ExeName());
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  titleSet_ = true;
}

std::string TApplication::ExeName() const {
  const std::string path = ExecutablePath();
  return path.empty() ? QCoreApplication::applicationFilePath().toStdString() : path;
}

void SetHelpViewerForTesting(THelpViewer viewer) {
  HelpViewer() = std::move(viewer);
}

void ResetHelpViewerForTesting() {
  HelpViewer() = nullptr;
}

bool TApplication::HelpCommand(int command, const std::string& data) {
  if (helpFile_.empty()) return false;
  // Handed over as a file URL, never through a shell; a relative name is taken from the working
  // folder. The desktop's opener runs on its own and reports nothing back, so a file that is
  // not there would otherwise count as opened.
  const QFileInfo file(QString::fromStdString(helpFile_));
  if (!file.isFile()) return false;
  const std::string path = file.absoluteFilePath().toStdString();
  if (const THelpViewer viewer = HelpViewer()) return viewer(path, command, data);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

void TApplication::HandleException(const std::exception& error) {
  // Where nobody sees the windows, the box's text goes to stderr instead.
  ShowErrorMessage(error.what());
}

bool TApplication::Unattended() const {
  return unattended_ || displayLost_ ||
         qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr;
}

void TApplication::LogUnattended(const std::string& text) const noexcept {
  if (!Unattended()) return;
  try {
    std::string line = ExtractFileName(ExeName());
    if (!line.empty()) line += ": ";
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' || text[i] == '\n') {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (i + 1 < text.size()) line += "; ";
      } else {
        line += text[i];
      }
    }
    line += '\n';
    // One write, so that a line is never mixed with another thread's output.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  } catch (...) {
    // Out of memory while naming the program: nothing sensible is left to say.
  }
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == mainForm_) mainForm_ = nullptr;
}

void TApplication::InstallTerminationHandlers() {
  if (signalPipe[0] >= 0) return;
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw Exception("Cannot install the termination handlers: " + SysErrorMessage(errno));
  auto* notifier =
      new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    CloseMainFormOnSignal();
  });
  struct sigaction action {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  // A sound output that writes into a pipe or socket whose reader went away must see an error
  // it can report, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
}

void TApplication::CloseMainFormOnSignal() {
  try {
    if (mainForm_ != nullptr)
      mainForm_->Close();
    else
      Terminate();
  } catch (...) {
    ReportCurrentException();
  }
}

}  // namespace chorvane
