#pragma once
// Forms: top-level windows that are the root of a stored form definition.
//
// Left, Top, Width and Height of a form are its outer rectangle on the screen, frame included.
// Until the window system has told the size of the frame (before the first showing, and always
// where windows have no frame), the outer size is the inner size; a size set before then is
// corrected once the frame is known, so that what was set is what reads back.
//
// A form's main menu is shown along the top of its window; the client area, where its controls
// are placed, begins below it.
#include <optional>
#include <string>
#include <vector>

#include "platform/controls/wincontrol.h"

class QEventLoop;

namespace chorvane {

class TMainMenu;

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// How a modal form was closed: by SetModalResult with a value of the program's choosing, or by
// the user, Close or the end of the application (mrCancel).
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TForm : public TWinControl {
  CHORVANE_CLASS()

 public:
  TForm();
  ~TForm() override;

  // Inherited construction, then the form joins Screen's forms and, when a stored definition
  // exists for its class, reads its properties and components from it.
  void Construct(TComponent* owner) override;

  // Whether the window is on screen (a minimised window counts). Setting it while loading takes
  // effect when loading has finished. Showing honours WindowState, and moves the window, without
  // resizing it, so that all of it lies inside the screen's work area (Screen.WorkAreaFor) where
  // it would not; a window that fits keeps its place.
  bool Visible() const override;
  void SetVisible(bool visible) override;
  // Closing the application's main form ends the message loop; closing another form hides it.
  // A user closing the window does the same.
  void Close();

  // Shows the form and runs a message loop of its own until the form is closed or given a modal
  // result; then hides it and returns the result. Other windows take no input meanwhile; timers
  // and events go on. Raises Exception for a form that is visible already.
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  // A value other than mrNone ends a modal loop of the form.
  void SetModalResult(int result);

  // The main menu shown along the top of the window; null for none. The form hears when the
  // menu is freed. Raises Exception for a menu that another form shows.
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);

  int ClientWidth() const override;
  int ClientHeight() const override;

  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);
  // Shows the window minimised without activating it; it is activated when the user restores it.
  // Its place on the screen is kept inside the work area as when it is shown.
  void ShowMinimizedWithoutActivating();

  void SetBounds(int left, int top, int width, int height) override;

  // The window's icon as the bytes of an image file (PNG, say); empty for the desktop's default.
  // The application's own icon follows its main form's. Raises Exception, keeping the icon it
  // had, for bytes that are not an image.
  std::string Icon() const { return icon_; }
  void SetIcon(const std::string& image);

  // OnActivate runs when the window first appears on screen not minimised, whether or not it
  // gets the focus, and then whenever it becomes the active window again after losing it; a
  // window activated while minimised runs it when it is restored.
  TNotifyEvent OnActivate() const { return onActivate_; }
  void SetOnActivate(const TNotifyEvent& handler) { onActivate_ = handler; }
  // OnDestroy runs when the form is freed, after it is hidden and while every component that it
  // owns still exists. A form whose construction or loading failed never runs it.
  TNotifyEvent OnDestroy() const { return onDestroy_; }
  void SetOnDestroy(const TNotifyEvent& handler) { onDestroy_ = handler; }

  // Its controls that root owns; when it is the root itself, then also the components that it
  // owns that have no parent (the non-visual ones), in the order it owns them.
  std::vector<TComponent*> GetChildren(const TComponent* root) const override;

 protected:
  void Loaded() override;
  QWidget* CreateWidget(QWidget* parent) override;
  void ApplyCaption() override;
  QRect Bounds() const override;
  bool WidgetEvent(QEvent* event) override;
  void BeforeDestruction() override;
  void Notification(TComponent* component, TOperation operation) override;
  QPoint ClientOffset() const override;

  // Raises OnActivate.
  virtual void Activate();
  // Runs after the locale's time format has been read again on a change of regional settings.
  virtual void LocaleChanged() {}

 private:
  QSize FrameExtras() const;
  void KeepWithinScreen();
  void CorrectOuterSize();
  void ActivateOnFirstAppearance();
  int MenuBarHeight() const;
  void PlaceMenuBar();
  void TakeMenuBarOut();

  // One per ShowModal in progress; tells it that the form was freed meanwhile.
  struct ModalFrame {
    QEventLoop* loop = nullptr;
    bool freed = false;
  };

  std::string icon_;
  std::optional<QSize> requestedOuterSize_;
  bool showWhenLoaded_ = false;
  bool activationDeferred_ = false;
  bool appeared_ = false;              // has been on screen, not minimised
  bool activeSinceAppearing_ = false;  // activated by appearing; its focus has not come yet
  bool constructed_ = false;           // Construct finished, definition and all
  TMainMenu* menu_ = nullptr;
  int modalResult_ = mrNone;
  ModalFrame* modal_ = nullptr;
  TNotifyEvent onActivate_;
  TNotifyEvent onDestroy_;
};

}  // namespace chorvane
