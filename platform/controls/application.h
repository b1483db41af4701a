#pragma once
// The application: its title, its forms, the message loop and the application-wide handling of
// errors that escape event handlers.
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/controls/form.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"

class QApplication;

namespace chorvane {

// The start-up show values that Run() tells apart; any other value shows the main form normally.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWMINNOACTIVE = 7;

// The help command that searches the help file's index for a keyword or its beginning.
constexpr int HELP_PARTIALKEY = 261;

// The default title for an executable: its file name without folder and without everything from
// its first full stop on, the first character as it is and the rest in lower case.
std::string TitleFromExeName(const std::string& exeName);

// Raised by Initialize(argc, argv) where the toolkit has no display to show windows on.
class ENoDisplay : public Exception {
 public:
  using Exception::Exception;
};

// Whether the toolkit has a display to show windows on: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM set and not empty, or a platform named by "-platform" on the command line.
bool DisplayChosen(int argc, char** argv);

// Whether an argument is one of the toolkit's own command-line options (-platform, -style,
// -display, -reverse, ..., with one dash or two), which the toolkit takes out of the command line
// when it starts: -1 when it is none of them, 0 for a switch or an option with its value after
// "=", 1 for an option whose value is the next argument.
int ToolkitOptionValues(std::string_view argument);

class TApplication : public TComponent {
  CHORVANE_CLASS()

 public:
  TApplication();
  ~TApplication() override;

  // Registers the platform's classes and routes every error that escapes an event handler to
  // HandleException. Needs the QApplication to exist.
  void Initialize();
  // The same for a program's main(): first remembers the command that started the program (for
  // ExecutablePath) and creates the QApplication from the command line, unless one exists. The
  // application keeps it until Run() ends. argc must outlive it. Without a display to show
  // windows on (see DisplayChosen) it raises an Exception saying so, instead of letting the
  // toolkit abort the process. It then decides Unattended() and watches for the display's loss.
  void Initialize(int& argc, char** argv);

  // Creates a form owned by the application, in two phases; reference is set before the form's
  // construction runs and cleared when it fails. The first form created becomes the main form
  // once its creation has finished.
  template <class T>
  void CreateForm(T*& reference);

  // Shows the main form according to ShowCmd(), runs the message loop until the main form is
  // closed (or Terminate()), frees the main form, then any other form it owns and, when no form
  // is left, the QApplication that Initialize made, and returns 0, the exit status.
  int Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ProcessMessages();
  // Minimises the main form without activating it.
  void Minimize();

  TForm* MainForm() const { return mainForm_; }

  std::string Title() const;
  void SetTitle(const std::string& title);
  // The full path of the running executable.
  std::string ExeName() const;

  // The start-up show value. This host has none, so it is SW_SHOWNORMAL unless set.
  int ShowCmd() const { return showCmd_; }
  void SetShowCmd(int showCmd) { showCmd_ = showCmd; }

  // The help file; empty for none.
  std::string HelpFile() const { return helpFile_; }
  void SetHelpFile(const std::string& name) { helpFile_ = name; }
  // Opens the help file with the program that the desktop associates with it. The command and
  // its data (HELP_PARTIALKEY and a keyword, say) are for a help viewer that understands them;
  // the desktop's program only opens the file. Returns whether it was opened: false without a
  // help file, or when the file does not exist or cannot be handed over.
  bool HelpCommand(int command, const std::string& data);

  // Shows an error's message in a message box; the program goes on. Where nobody sees the
  // windows, the message goes to stderr instead.
  void HandleException(const std::exception& error);

  // Whether nobody can see the program's windows: Initialize(argc, argv) asks the platform (see
  // TScreen::SeenByPerson); always so without a toolkit or once the display has gone away. Then
  // no modal box opens, since nobody could close it, and what a window would show goes to
  // stderr, which a service's journal keeps.
  bool Unattended() const;
  void SetUnattended(bool unattended) { unattended_ = unattended; }
  // Where Unattended(), writes one line to stderr: the executable's name, ": " and the text
  // (line breaks in it become "; "). Nothing otherwise: a person who sees the window is told
  // there.
  void LogUnattended(const std::string& text) const noexcept;

  // Makes SIGTERM, SIGINT and SIGHUP close the main form as a user closing it would, so that the
  // message loop ends in order and the program exits with status 0; SIGPIPE is ignored, so a
  // broken pipe is an error to report. Installed once; needs the QApplication to exist.
  void InstallTerminationHandlers();

  // When the toolkit loses its display, it ends the process with status 1 right after saying
  // so, on whichever thread noticed (X11's on the GUI thread, Wayland's on its event thread),
  // before any form is freed. Until then this cuts a chime that plays and runs the main form's
  // OnDestroy handlers once on the GUI thread, as freeing it would (so a restorer saves what the
  // run changed); another thread asks the GUI thread for it and waits up to 5 s. The process
  // then ends as the toolkit decided. Called from the toolkit's message handler that
  // Initialize(argc, argv) installs.
  void SaveOnDisplayLost() noexcept;

  // What a start without a display advises, after its reason (ENoDisplay's message, or the line
  // when the toolkit cannot open the display): how to start the program where there is none. Set
  // before Initialize(argc, argv).
  void SetStartFailureAdvice(const std::string& advice) { startFailureAdvice_ = advice; }
  // The toolkit could not open the display that it was told to use, and is about to abort the
  // process: one line on stderr, "<program>: no display: ", the reason and the advice, and the
  // process ends with status 1. Called from the toolkit's message handler while it starts.
  [[noreturn]] void ExitOnDisplayNotOpened(const std::string& reason) noexcept;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void BeginMainFormCycle();
  // The application's windows (message boxes among them) show the main form's icon.
  void AdoptMainFormIcon();
  void CloseMainFormOnSignal();
  void WatchForDisplayLoss();
  // The GUI thread's part of SaveOnDisplayLost: saves once, then lets a waiting thread go on.
  void SaveForDisplayLoss() noexcept;

  std::unique_ptr<QApplication> toolkit_;  // made by Initialize(argc, argv)
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool unattended_ = false;
  std::atomic<bool> displayLost_{false};  // set by whichever thread hears of the loss
  bool savedOnDisplayLost_ = false;
  int showCmd_ = SW_SHOWNORMAL;
  std::string title_;
  bool titleSet_ = false;
  std::string helpFile_;
  std::string startFailureAdvice_;
};

// The one application object: made before main runs and never destroyed.
extern TApplication& Application;

template <class T>
void TApplication::CreateForm(T*& reference) {
  if (mainForm_ == nullptr) BeginMainFormCycle();
  T* form = new T();
  reference = form;
  try {
    form->Construct(this);
  } catch (...) {
    reference = nullptr;
    Free(form);
    throw;
  }
  if (mainForm_ == nullptr)
    if (auto* asForm = dynamic_cast<TForm*>(static_cast<TComponent*>(form))) {
      mainForm_ = asForm;
      AdoptMainFormIcon();
    }
}

}  // namespace chorvane
