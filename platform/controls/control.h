#pragma once
// Controls: components that own a Qt widget and sit inside a parent control.
//
// A TControl owns its widget. The widget is held through a QPointer, so a widget that Qt has
// already deleted (with a Qt parent that went first) is never deleted twice; every operation on
// a control works, without effect on screen, once its widget is gone.
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls/colours.h"
#include "platform/controls/fonts.h"
#include "platform/core/component.h"
#include "platform/core/notifyevent.h"

class QEvent;

namespace chorvane {

// Calls an event handler so that nothing escapes into the toolkit's event loop: whatever the
// handler throws is reported through ReportCurrentException. Every handler call goes through it.
void CallEventHandler(const TNotifyEvent& handler, TObject* sender) noexcept;

class TWinControl;
class WidgetEventBridge;

class TControl : public TComponent {
  CHORVANE_CLASS()

 public:
  TControl();
  ~TControl() override;

  // Inserts into the owner, then creates the widget. A control read into a form that is being
  // read makes its widget a step later, when it learns its parent (before any property is set):
  // inside the parent's widget from the start, rather than alone and moved in.
  void Construct(TComponent* owner) override;

  QWidget* Widget() const { return widget_; }
  // Whether the control is a windowed control (a TWinControl), listed after the others.
  virtual bool IsWindowed() const { return false; }

  TWinControl* Parent() const { return parent_; }
  // Moves the control, and its widget, into parent's controls; null takes it out. Raises
  // Exception when parent is the control itself or lies inside it.
  void SetParent(TWinControl* parent);

  int Left() const { return Bounds().left(); }
  int Top() const { return Bounds().top(); }
  int Width() const { return Bounds().width(); }
  int Height() const { return Bounds().height(); }
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  virtual void SetBounds(int left, int top, int width, int height);

  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  virtual bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  const TFontValues& Font() const { return font_; }
  std::string FontName() const { return font_.Name; }
  int FontHeight() const { return font_.Height; }
  TColor FontColor() const { return font_.Color; }
  // Setting a part of the font turns ParentFont off.
  void SetFontName(const std::string& name);
  void SetFontHeight(int height);
  void SetFontColor(TColor color);
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool parentFont);

  TColor Color() const { return color_; }
  void SetColor(TColor color);  // turns ParentColor off
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool parentColor);

  TNotifyEvent OnClick() const { return onClick_; }
  void SetOnClick(const TNotifyEvent& handler) { onClick_ = handler; }
  // Raises OnClick, as a user's click does.
  virtual void Click();

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;

 protected:
  // Makes the widget, inside parent (null for none); called once. The base makes a plain QWidget.
  virtual QWidget* CreateWidget(QWidget* parent);
  // Runs once the widget has been made and given the control's state.
  virtual void WidgetCreated() {}
  // Shows the caption on the widget; the base makes sure that the desktop accessibility API finds
  // the control under its caption, accelerator marks taken out.
  virtual void ApplyCaption();
  // Whether the toolkit's accessibility already names the widget after the caption that it shows
  // (a button's text, say), as long as the caption has no accelerator marks.
  virtual bool ShowsCaptionAsName() const { return false; }
  // Where the control is, in its parent's client coordinates (a form: on the screen).
  virtual QRect Bounds() const;
  // Events of the widget while the control is not being destroyed; true consumes the event. The
  // base turns a left-button release inside the widget into Click().
  virtual bool WidgetEvent(QEvent* event);
  // A widget still not made (read into no container) is made now.
  void Loaded() override;
  // The area of the parent that holds its controls moved or changed size. The base places the
  // widget again; a control aligned to its parent aligns itself.
  virtual void ParentClientChanged();
  // The font or the colour changed: show it. A windowed control passes it on to the controls
  // inside that follow their parent's.
  virtual void FontChanged();
  virtual void ColorChanged();

  bool IsReading() const { return HasState(TComponentStateFlag::csReading); }
  bool IsLoading() const { return HasState(TComponentStateFlag::csLoading); }
  bool IsDesigning() const { return HasState(TComponentStateFlag::csDesigning); }

  // Descendants set their initial values in their C++ constructor; Construct applies them.
  void SetInitialSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  void SetInitialVisible(bool visible) { visible_ = visible; }
  void SetInitialParentFlags(bool parentFont, bool parentColor) {
    parentFont_ = parentFont;
    parentColor_ = parentColor;
  }

 private:
  friend class TWinControl;
  friend class WidgetEventBridge;

  // Makes the widget inside parentWidget and gives it what has been set so far.
  void MakeWidget(QWidget* parentWidget);
  // Makes the widget put off by Construct, inside the parent's if there is one.
  void MakePendingWidget();
  void FollowParent();
  // Whether the widget leaves its font, or its colours, to the toolkit, which passes the parent
  // widget's down by itself.
  bool InheritsFont() const { return parentFont_ && parent_ != nullptr; }
  bool InheritsColor() const { return parentColor_; }
  void ApplyFont();
  void ApplyPalette();
  // Puts the widget where Left and Top say, inside the parent's client area.
  void PlaceWidget();

  // The colours that ApplyPalette last gave the widget, resolved; an invalid colour is one left
  // to the toolkit.
  struct AppliedColors {
    QColor text;
    QColor background;
  };

  QPointer<QWidget> widget_;
  bool widgetPending_ = false;  // made once the parent is known
  std::optional<QFont> appliedFont_;
  std::optional<AppliedColors> appliedColors_;
  std::unique_ptr<WidgetEventBridge> bridge_;
  TWinControl* parent_ = nullptr;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::string caption_;
  bool visible_ = true;
  bool enabled_ = true;
  bool parentFont_ = true;
  bool parentColor_ = true;
  TFontValues font_;
  TColor color_ = clBtnFace;
  TNotifyEvent onClick_;
};

}  // namespace chorvane
