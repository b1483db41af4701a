#include "platform/controls/form.h"

#include <QBuffer>
#include <QByteArray>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMenuBar>
#include <QPixmap>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <string_view>

#include "platform/controls/application.h"
#include "platform/controls/mainmenu.h"
#include "platform/controls/screen.h"
#include "platform/core/exception.h"
#include "platform/core/published.h"
#include "platform/streaming/formdefinitions.h"
#include "platform/streaming/formreader.h"
#include "platform/system/timeformat.h"

namespace chorvane {

const TClassInfo& TForm::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TForm", &TWinControl::StaticClass(), &MakeInstance<TForm>,
      {
          Enum("WindowState", {"wsNormal", "wsMinimized", "wsMaximized"}, &TForm::WindowState,
               &TForm::SetWindowState, TWindowState::wsNormal),
          Reference("Menu", &TForm::Menu, &TForm::SetMenu),
          Binary("Icon", &TForm::Icon, &TForm::SetIcon),
          Event("OnActivate", &TForm::OnActivate, &TForm::SetOnActivate),
          Event("OnDestroy", &TForm::OnDestroy, &TForm::SetOnDestroy),
      });
  return info;
}

TForm::TForm() {
  SetInitialSize(320, 240);
  SetInitialVisible(false);
  SetInitialParentFlags(false, false);  // a form has no parent to follow
}

TForm::~TForm() {
  TakeMenuBarOut();         // a menu that outlives the form keeps its bar
  Screen.RemoveForm(this);  // already done unless the form was deleted without Free()
}

void TForm::Construct(TComponent* owner) {
  TWinControl::Construct(owner);
  Screen.AddForm(this);
  if (const std::string* definition = FindFormDefinition(ClassName()))
    ReadRootComponent(*definition, this);
  constructed_ = true;
}

QWidget* TForm::CreateWidget(QWidget* /*parent*/) {
  auto* window = new QWidget(nullptr, Qt::Window);
  // Closing a window never ends the program by itself; closing the main form does, through Close.
  window->setAttribute(Qt::WA_QuitOnClose, false);
  return window;
}

void TForm::ApplyCaption() {
  TWinControl::ApplyCaption();
  if (QWidget* window = Widget()) window->setWindowTitle(QString::fromStdString(Caption()));
}

void TForm::SetIcon(const std::string& image) {
  QIcon icon;
  if (!image.empty()) {
    // A PNG is read by the toolkit's own reader; any other image needs the image plugins loaded
    // and asked, which costs start-up several milliseconds.
    constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
    QByteArray bytes(image.data(), static_cast<qsizetype>(image.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (std::string_view(image).starts_with(kPngSignature)) {
      reader.setFormat("png");
      reader.setAutoDetectImageFormat(false);
    }
    const QImage decoded = reader.read();
    if (decoded.isNull())
      throw Exception("The icon of " + (Name().empty() ? ClassName() : Name()) +
                      " is not an image that can be read");
    icon = QIcon(QPixmap::fromImage(decoded));
  }
  icon_ = image;
  if (QWidget* window = Widget()) window->setWindowIcon(icon);
  if (Application.MainForm() == this) QGuiApplication::setWindowIcon(icon);
}

bool TForm::Visible() const {
  const QWidget* window = Widget();
  return window != nullptr && window->isVisible();
}

void TForm::SetVisible(bool visible) {
  if (IsLoading()) {
    showWhenLoaded_ = visible;
    return;
  }
  QWidget* window = Widget();
  if (window == nullptr) return;
  if (!visible) {
    window->hide();
    return;
  }
  if (window->isVisible()) {
    window->raise();
    return;
  }
  KeepWithinScreen();
  window->show();  // in the window state that was set
  // Showing a window makes it the active one, as the user expects of a window that opens; the
  // toolkit leaves that to a window manager, and there may be none.
  if (!window->isMinimized() && !window->testAttribute(Qt::WA_ShowWithoutActivating))
    window->activateWindow();
}

void TForm::Close() {
  if (modal_ != nullptr)
    SetModalResult(mrCancel);
  else if (Application.MainForm() == this)
    Application.Terminate();
  else
    Hide();
}

TWindowState TForm::WindowState() const {
  const QWidget* window = Widget();
  if (window == nullptr) return TWindowState::wsNormal;
  const Qt::WindowStates states = window->windowState();
  if (states & Qt::WindowMinimized) return TWindowState::wsMinimized;
  if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
  QWidget* window = Widget();
  if (window == nullptr) return;
  Qt::WindowStates states =
      window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
  if (state == TWindowState::wsMinimized) states |= Qt::WindowMinimized;
  if (state == TWindowState::wsMaximized) states |= Qt::WindowMaximized;
  window->setWindowState(states);  // a hidden window takes the state when it is shown
}

void TForm::ShowMinimizedWithoutActivating() {
  QWidget* window = Widget();
  if (window == nullptr) return;
  window->setAttribute(Qt::WA_ShowWithoutActivating, true);
  if (!window->isVisible()) KeepWithinScreen();
  window->showMinimized();
}

void TForm::KeepWithinScreen() {
  // Wherever the place came from (the stored definition, the settings, the program), a window
  // partly off the screen hides what it holds there; one wholly off it hides the program.
  QWidget* window = Widget();
  if (window == nullptr) return;
  const QRect frame = window->frameGeometry();
  const TRect bounds{frame.left(), frame.top(), frame.left() + frame.width(),
                     frame.top() + frame.height()};
  const TRect area = Screen.WorkAreaFor(bounds);
  if (area.Right <= area.Left || area.Bottom <= area.Top) return;
  const TPoint place = PositionInside(bounds, area);
  if (place.X != frame.left() || place.Y != frame.top()) window->move(place.X, place.Y);
}

QSize TForm::FrameExtras() const {
  const QWidget* window = Widget();
  if (window == nullptr) return {};
  return window->frameGeometry().size() - window->geometry().size();
}

QRect TForm::Bounds() const {
  const QWidget* window = Widget();
  if (window == nullptr) return TWinControl::Bounds();
  return window->frameGeometry();
}

void TForm::SetBounds(int left, int top, int width, int height) {
  QWidget* window = Widget();
  if (window == nullptr) {
    TWinControl::SetBounds(left, top, width, height);
    return;
  }
  const QSize extras = FrameExtras();
  window->move(left, top);  // a window's position is that of its frame
  window->resize(std::max(width - extras.width(), 0), std::max(height - extras.height(), 0));
  if (extras.isNull())
    requestedOuterSize_ = QSize(width, height);
  else
    requestedOuterSize_.reset();
  PlaceMenuBar();
  ClientChanged();
}

void TForm::CorrectOuterSize() {
  // The frame has become known: take it off the size that was set as the outer size, unless
  // the size has changed since.
  QWidget* window = Widget();
  if (!requestedOuterSize_ || window == nullptr) return;
  const QSize extras = FrameExtras();
  if (extras.isNull()) return;
  const QSize requested = *requestedOuterSize_;
  requestedOuterSize_.reset();
  if (window->size() == requested && window->windowState() == Qt::WindowNoState)
    window->resize(requested - extras);
}

bool TForm::WidgetEvent(QEvent* event) {
  QWidget* window = Widget();
  switch (event->type()) {
    case QEvent::WindowActivate:
      // A minimised window is not one the user works in; its activation waits for the restore.
      if (window->isMinimized())
        activationDeferred_ = true;
      else if (activeSinceAppearing_)
        activeSinceAppearing_ = false;  // the focus that its first appearance asked for
      else
        Activate();
      appeared_ = appeared_ || !window->isMinimized();
      break;
    case QEvent::WindowDeactivate:
      activationDeferred_ = false;
      activeSinceAppearing_ = false;
      break;
    case QEvent::WindowStateChange:
      if (!window->isMinimized()) {
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        if (!appeared_) {
          activationDeferred_ = false;
          ActivateOnFirstAppearance();
        } else if (activationDeferred_ && window->isActiveWindow()) {
          activationDeferred_ = false;
          Activate();
        }
      }
      break;
    case QEvent::Show:
      CorrectOuterSize();
      PlaceMenuBar();
      ActivateOnFirstAppearance();
      break;
    case QEvent::Move:
      CorrectOuterSize();
      break;
    case QEvent::Resize:
      CorrectOuterSize();
      PlaceMenuBar();
      ClientChanged();
      break;
    case QEvent::LayoutRequest:
      PlaceMenuBar();  // the menu bar's items changed
      break;
    case QEvent::Close:
      // A user closing the window; the toolkit hides it when the event returns.
      if (modal_ != nullptr)
        SetModalResult(mrCancel);
      else if (Application.MainForm() == this)
        Application.Terminate();
      break;
    case QEvent::LocaleChange:
      RereadLocaleFormat();
      LocaleChanged();
      break;
    default:
      return TWinControl::WidgetEvent(event);
  }
  return false;
}

void TForm::ActivateOnFirstAppearance() {
  // Focus may never come (focus-stealing prevention, no window manager, an offscreen display):
  // the first time the window is on screen and not minimised counts as its activation.
  QWidget* window = Widget();
  if (appeared_ || window == nullptr || !window->isVisible() || window->isMinimized()) return;
  appeared_ = true;
  activeSinceAppearing_ = !window->isActiveWindow();
  Activate();
}

void TForm::Activate() {
  CallEventHandler(onActivate_, this);
}

void TForm::BeforeDestruction() {
  // Free has marked the form and everything it owns as destroying; all of it still exists,
  // unless the form never finished its construction: then the components that its definition
  // made are already gone, and so is what OnDestroy would look at.
  if (QWidget* window = Widget()) window->hide();
  if (modal_ != nullptr) {
    // A handler freed the form while it was shown modally: its loop ends, and ShowModal returns
    // without touching the form again.
    modal_->freed = true;
    modal_->loop->quit();
    modal_ = nullptr;
  }
  if (constructed_ && !HasState(TComponentStateFlag::csLoading)) CallEventHandler(onDestroy_, this);
  Screen.RemoveForm(this);
  TWinControl::BeforeDestruction();
}

void TForm::Loaded() {
  TWinControl::Loaded();
  if (showWhenLoaded_) {
    showWhenLoaded_ = false;
    SetVisible(true);
  }
}

std::vector<TComponent*> TForm::GetChildren(const TComponent* root) const {
  std::vector<TComponent*> children = TWinControl::GetChildren(root);
  if (root == this)
    for (int i = 0; i < ComponentCount(); ++i)
      if (!Components(i)->HasParent()) children.push_back(Components(i));
  return children;
}

int TForm::ShowModal() {
  QWidget* window = Widget();
  if (window == nullptr || Visible() || modal_ != nullptr)
    throw Exception("Cannot make a visible window modal");
  QEventLoop loop;
  ModalFrame frame;
  frame.loop = &loop;
  modalResult_ = mrNone;
  window->setWindowModality(Qt::ApplicationModal);
  modal_ = &frame;
  try {
    Show();
    // A handler that ran while the form appeared may have decided already.
    if (modalResult_ == mrNone) loop.exec();
  } catch (...) {
    if (!frame.freed) {
      modal_ = nullptr;
      window->hide();
      window->setWindowModality(Qt::NonModal);
    }
    throw;
  }
  if (frame.freed) return mrCancel;
  modal_ = nullptr;
  window->hide();
  window->setWindowModality(Qt::NonModal);
  // Ended without a result: the application is ending, which counts as a cancel.
  if (modalResult_ == mrNone) modalResult_ = mrCancel;
  return modalResult_;
}

void TForm::SetModalResult(int result) {
  modalResult_ = result;
  if (result != mrNone && modal_ != nullptr) modal_->loop->quit();
}

void TForm::SetMenu(TMainMenu* menu) {
  if (menu == menu_) return;
  QWidget* window = Widget();
  QMenuBar* bar = menu != nullptr ? menu->MenuBar() : nullptr;
  if (bar != nullptr && bar->parentWidget() != nullptr && bar->parentWidget() != window)
    throw Exception("The menu " + menu->Name() + " is shown on another form already");
  if (menu_ != nullptr) {
    TakeMenuBarOut();
    RemoveFreeNotification(menu_);
  }
  menu_ = menu;
  if (menu_ == nullptr) {
    ClientChanged();
    return;
  }
  FreeNotification(menu_);
  if (bar != nullptr && window != nullptr) {
    bar->setParent(window);
    bar->show();
    bar->raise();
  }
  PlaceMenuBar();
  ClientChanged();
}

void TForm::TakeMenuBarOut() {
  QMenuBar* bar = menu_ != nullptr ? menu_->MenuBar() : nullptr;
  if (bar == nullptr || bar->parentWidget() != Widget()) return;
  bar->hide();
  bar->setParent(nullptr);
}

int TForm::MenuBarHeight() const {
  const QMenuBar* bar = menu_ != nullptr ? menu_->MenuBar() : nullptr;
  if (bar == nullptr || bar->parentWidget() != Widget() || bar->isHidden()) return 0;
  return bar->height();
}

void TForm::PlaceMenuBar() {
  QWidget* window = Widget();
  QMenuBar* bar = menu_ != nullptr ? menu_->MenuBar() : nullptr;
  if (window == nullptr || bar == nullptr || bar->parentWidget() != window) return;
  const int before = bar->height();
  bar->setGeometry(0, 0, window->width(), bar->heightForWidth(window->width()));
  if (bar->height() != before) ClientChanged();
}

QPoint TForm::ClientOffset() const {
  return QPoint(0, MenuBarHeight());
}

int TForm::ClientWidth() const {
  const QWidget* window = Widget();
  return window != nullptr ? window->width() : Width();
}

int TForm::ClientHeight() const {
  const QWidget* window = Widget();
  return window != nullptr ? window->height() - MenuBarHeight() : Height();
}

void TForm::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == TOperation::opRemove && component != nullptr && component == menu_) {
    TakeMenuBarOut();
    menu_ = nullptr;
    if (!HasState(TComponentStateFlag::csDestroying)) ClientChanged();
  }
}

}  // namespace chorvane
