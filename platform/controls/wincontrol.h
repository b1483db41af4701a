#pragma once
// Windowed controls: controls that contain other controls and take part in the tab order.
#include <QPoint>
#include <vector>

#include "platform/controls/control.h"

namespace chorvane {

class TWinControl : public TControl {
  CHORVANE_CLASS()

 public:
  TWinControl();
  ~TWinControl() override;

  bool IsWindowed() const override { return true; }

  // The controls inside: the non-windowed ones first, then the windowed ones, each group in the
  // order in which they were inserted.
  int ControlCount() const;
  TControl* Controls(int index) const;  // raises Exception outside 0..ControlCount()-1
  bool ContainsControl(const TControl* control) const;  // anywhere inside, at any depth

  // Position among the parent's windowed controls in the tab order; -1 without parent. A new
  // control goes last. Setting it moves the control there (clamped into range) and the others
  // after it down, and reorders the toolkit's tab chain to match.
  int TabOrder() const;
  void SetTabOrder(int order);

  // The size of the area inside that holds the controls.
  virtual int ClientWidth() const { return Width(); }
  virtual int ClientHeight() const { return Height(); }

  void SetBounds(int left, int top, int width, int height) override;

  // The controls inside that root owns, in Controls order.
  std::vector<TComponent*> GetChildren(const TComponent* root) const override;

 protected:
  void Loaded() override;
  void FontChanged() override;
  void ColorChanged() override;

  // Where the area that holds the controls begins inside the widget.
  virtual QPoint ClientOffset() const { return {}; }
  // Tells every control inside that the client area moved or changed size.
  void ClientChanged();

 private:
  friend class TControl;

  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // Once its widget is inside this one, a new windowed control takes its place in the tab order.
  void PlaceInTabOrder(TWinControl* control);
  void MoveInTabOrder(TWinControl* control, int order);
  void SortTabOrderAsRead();
  void ApplyTabChain();
  void AppendTabChain(std::vector<QWidget*>& chain) const;

  std::vector<TControl*> controls_;        // not windowed
  std::vector<TWinControl*> winControls_;  // windowed
  std::vector<TWinControl*> tabList_;      // windowed, in tab order
  // A tab order read from a form definition; applied once the parent holds every sibling, so
  // the order read does not depend on the order in which the siblings were created.
  int tabOrderAsRead_ = -1;
  int pendingTabOrder_ = -1;  // set before the control had a parent
};

}  // namespace chorvane
