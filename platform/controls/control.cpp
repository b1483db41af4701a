#include "platform/controls/control.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QMouseEvent>
#include <QPalette>
#include <algorithm>
#include <utility>

#include "platform/controls/wincontrol.h"
#include "platform/core/exception.h"
#include "platform/core/exceptionreporter.h"
#include "platform/core/published.h"

namespace chorvane {

// Hands the widget's events to its control; nothing thrown there reaches the event loop.
class WidgetEventBridge : public QObject {
 public:
  explicit WidgetEventBridge(TControl* control) : control_(control) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != control_->widget_.data() ||
        control_->HasState(TComponentStateFlag::csDestroying))
      return false;
    try {
      return control_->WidgetEvent(event);
    } catch (...) {
      ReportCurrentException();
      return false;
    }
  }

 private:
  TControl* control_;
};

namespace {

// "&&" shows one ampersand; a single one only marks the next character as the accelerator.
QString StripAccelerators(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    plain.append(text[i]);
  }
  return plain;
}

}  // namespace

void CallEventHandler(const TNotifyEvent& handler, TObject* sender) noexcept {
  const TNotifyEvent call = handler;  // the handler may reassign the event it came from
  if (!call.Assigned()) return;
  try {
    call(sender);
  } catch (...) {
    ReportCurrentException();
  }
}

const TClassInfo& TControl::StaticClass() {
  using namespace published;
  const auto fontStored = [](const TObject& o) {
    return !static_cast<const TControl&>(o).ParentFont();
  };
  const auto colorStored = [](const TObject& o) {
    return !static_cast<const TControl&>(o).ParentColor();
  };
  static const TClassInfo info(
      "TControl", &TComponent::StaticClass(), nullptr,
      {
          Integer("Left", &TControl::Left, &TControl::SetLeft),
          Integer("Top", &TControl::Top, &TControl::SetTop),
          Integer("Width", &TControl::Width, &TControl::SetWidth),
          Integer("Height", &TControl::Height, &TControl::SetHeight),
          String("Caption", &TControl::Caption, &TControl::SetCaption),
          StoredWhen(
              Integer("Color", &TControl::Color, &TControl::SetColor, std::nullopt, ColorIdents()),
              colorStored),
          Boolean("Enabled", &TControl::Enabled, &TControl::SetEnabled, true),
          StoredWhen(Integer("Font.Color", &TControl::FontColor, &TControl::SetFontColor,
                             std::nullopt, ColorIdents()),
                     fontStored),
          StoredWhen(Integer("Font.Height", &TControl::FontHeight, &TControl::SetFontHeight),
                     fontStored),
          StoredWhen(String("Font.Name", &TControl::FontName, &TControl::SetFontName), fontStored),
          Boolean("ParentColor", &TControl::ParentColor, &TControl::SetParentColor, true),
          Boolean("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true),
          Boolean("Visible", &TControl::Visible, &TControl::SetVisible, true),
          Event("OnClick", &TControl::OnClick, &TControl::SetOnClick),
      });
  return info;
}

TControl::TControl() = default;

TControl::~TControl() {
  if (parent_ != nullptr) parent_->RemoveControl(this);
  if (QWidget* widget = widget_.data()) {
    widget->removeEventFilter(bridge_.get());
    widget_ = nullptr;
    delete widget;
  }
}

void TControl::Construct(TComponent* owner) {
  TComponent::Construct(owner);
  // The reader names the parent of what it creates next, before any property: the widget waits
  // for it.
  if (IsReading() && owner != nullptr && owner->HasState(TComponentStateFlag::csReading)) {
    widgetPending_ = true;
    return;
  }
  MakeWidget(nullptr);
}

void TControl::MakeWidget(QWidget* parentWidget) {
  widgetPending_ = false;
  QWidget* widget = CreateWidget(parentWidget);
  widget_ = widget;
  bridge_ = std::make_unique<WidgetEventBridge>(this);
  widget->installEventFilter(bridge_.get());
  if (!enabled_) widget->setEnabled(false);
  SetBounds(left_, top_, width_, height_);
  ApplyCaption();
  FontChanged();
  ColorChanged();
  WidgetCreated();
}

void TControl::MakePendingWidget() {
  if (!widgetPending_) return;
  QWidget* parentWidget = parent_ != nullptr ? parent_->Widget() : nullptr;
  MakeWidget(parentWidget);
  if (parentWidget == nullptr) return;
  if (!IsWindowed()) widget_->lower();  // drawn beneath every windowed control
  // Made inside a parent that is not shown yet, the widget shows with it by itself.
  if (!visible_)
    widget_->hide();
  else if (widget_->isHidden())
    widget_->show();
}

QWidget* TControl::CreateWidget(QWidget* parent) {
  return new QWidget(parent);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_ && !widgetPending_) return;
  for (const TWinControl* above = parent; above != nullptr; above = above->parent_)
    if (above == this) throw Exception("A control cannot be placed inside itself");
  if (parent_ != nullptr) parent_->RemoveControl(this);
  if (parent != nullptr) parent->InsertControl(this);
  if (widgetPending_) {
    MakePendingWidget();
  } else if (widget_) {
    QWidget* parentWidget = parent != nullptr ? parent->Widget() : nullptr;
    widget_->setParent(parentWidget);  // hides it; shown again below when it has a parent
    ParentClientChanged();
    // Non-windowed controls are drawn on their parent, beneath every windowed control.
    if (!IsWindowed()) widget_->lower();
    if (parentWidget != nullptr && visible_) widget_->show();
  }
  if (parent != nullptr && IsWindowed()) parent->PlaceInTabOrder(static_cast<TWinControl*>(this));
  FollowParent();
}

void TControl::FollowParent() {
  if (parent_ == nullptr) return;
  if (parentFont_) {
    font_ = parent_->font_;
    FontChanged();
  }
  if (parentColor_) {
    color_ = parent_->color_;
    ColorChanged();
  }
}

TComponent* TControl::GetParentComponent() const {
  return parent_;
}

void TControl::SetParentComponent(TComponent* parent) {
  if (auto* container = dynamic_cast<TWinControl*>(parent)) SetParent(container);
  MakePendingWidget();  // read into something that is no container
}

void TControl::Loaded() {
  MakePendingWidget();
  TComponent::Loaded();
}

QRect TControl::Bounds() const {
  return QRect(left_, top_, width_, height_);
}

void TControl::SetLeft(int left) {
  SetBounds(left, Top(), Width(), Height());
}

void TControl::SetTop(int top) {
  SetBounds(Left(), top, Width(), Height());
}

void TControl::SetWidth(int width) {
  SetBounds(Left(), Top(), width, Height());
}

void TControl::SetHeight(int height) {
  SetBounds(Left(), Top(), Width(), height);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  PlaceWidget();
}

void TControl::PlaceWidget() {
  if (!widget_) return;
  const QPoint origin = parent_ != nullptr ? parent_->ClientOffset() : QPoint();
  widget_->setGeometry(left_ + origin.x(), top_ + origin.y(), std::max(width_, 0),
                       std::max(height_, 0));
}

void TControl::ParentClientChanged() {
  PlaceWidget();
}

void TControl::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  ApplyCaption();
}

void TControl::ApplyCaption() {
  if (!widget_) return;
  // The toolkit takes accelerator marks out of a caption in its own way: where the caption has
  // none, the name it exposes is the caption, and setting it again only costs.
  if (caption_.empty() || (ShowsCaptionAsName() && caption_.find('&') == std::string::npos)) {
    if (!widget_->accessibleName().isEmpty()) widget_->setAccessibleName(QString());
    return;
  }
  widget_->setAccessibleName(StripAccelerators(caption_));
}

void TControl::SetVisible(bool visible) {
  visible_ = visible;
  // A widget without a parent widget would be a window of its own: it stays hidden.
  if (widget_ && parent_ != nullptr && parent_->Widget() != nullptr) widget_->setVisible(visible);
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
}

void TControl::SetFontName(const std::string& name) {
  font_.Name = name;
  parentFont_ = false;
  FontChanged();
}

void TControl::SetFontHeight(int height) {
  font_.Height = height;
  parentFont_ = false;
  FontChanged();
}

void TControl::SetFontColor(TColor color) {
  font_.Color = color;
  parentFont_ = false;
  FontChanged();
}

void TControl::SetParentFont(bool parentFont) {
  if (parentFont == parentFont_) return;
  parentFont_ = parentFont;
  FollowParent();
}

void TControl::SetColor(TColor color) {
  color_ = color;
  parentColor_ = false;
  ColorChanged();
}

void TControl::SetParentColor(bool parentColor) {
  if (parentColor == parentColor_) return;
  parentColor_ = parentColor;
  if (parentColor_ && parent_ != nullptr)
    FollowParent();
  else
    ColorChanged();
}

void TControl::FontChanged() {
  ApplyFont();
  ApplyPalette();
}

void TControl::ApplyFont() {
  if (!widget_) return;
  if (InheritsFont()) {
    appliedFont_.reset();
    if (widget_->testAttribute(Qt::WA_SetFont)) widget_->setFont(QFont());  // inherit again
    return;
  }
  QFont font = FontToQFont(font_);
  // Reading a font sets it part by part; the toolkit resolves the font again on every call.
  if (appliedFont_ == font && widget_->testAttribute(Qt::WA_SetFont)) return;
  widget_->setFont(font);
  appliedFont_ = std::move(font);
}

void TControl::ColorChanged() {
  ApplyPalette();
}

void TControl::ApplyPalette() {
  if (!widget_) return;
  // A text colour that follows the parent's comes with the parent widget's palette.
  const QColor text = InheritsFont() ? QColor() : ColorToQColor(font_.Color);
  const QColor background = InheritsColor() ? QColor() : ColorToQColor(color_);
  // Loading a control sets its font and colour several times over to the same colours; the
  // toolkit resolves a whole palette against the parent's on every call. Nothing else sets the
  // widget's palette, so the same colours as last time change nothing.
  if (appliedColors_ && appliedColors_->text == text && appliedColors_->background == background)
    return;
  appliedColors_ = AppliedColors{text, background};
  if (!text.isValid() && !background.isValid()) {
    // Nothing of its own: a palette of the widget's own, even an empty one, would keep the
    // toolkit's style from sharing what it draws with the widgets around it.
    if (widget_->autoFillBackground()) widget_->setAutoFillBackground(false);
    if (widget_->testAttribute(Qt::WA_SetPalette)) widget_->setPalette(QPalette());
    return;
  }
  QPalette palette;  // nothing resolved: roles not set here follow the parent widget
  if (text.isValid())
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(group, role, text);  // disabled text keeps the toolkit's grey
  if (background.isValid()) palette.setColor(QPalette::Window, background);
  // Following the parent's colour means letting the parent show through.
  widget_->setAutoFillBackground(background.isValid());
  widget_->setPalette(palette);
}

void TControl::Click() {
  if (!IsDesigning()) CallEventHandler(onClick_, this);
}

bool TControl::WidgetEvent(QEvent* event) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton || !widget_->rect().contains(mouse->position().toPoint()))
    return false;
  Click();
  return true;  // a click on a control is not also a click on its parent
}

}  // namespace chorvane
