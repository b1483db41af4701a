#include "platform/controls/checkbox.h"

#include <QCheckBox>

#include "platform/core/published.h"

namespace chorvane {

const TClassInfo& TCheckBox::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TCheckBox", &TWinControl::StaticClass(), &MakeInstance<TCheckBox>,
      {Boolean("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked, false)});
  return info;
}

TCheckBox::TCheckBox() {
  SetInitialSize(97, 17);
}

QWidget* TCheckBox::CreateWidget(QWidget* parent) {
  auto* box = new QCheckBox(parent);
  box->setChecked(checked_);
  // The one place where a change of state, by a user or by SetChecked, becomes a click.
  QObject::connect(box, &QAbstractButton::toggled, box, [this](bool on) { StateChanged(on); });
  return box;
}

QCheckBox* TCheckBox::Box() const {
  return static_cast<QCheckBox*>(Widget());
}

bool TCheckBox::Checked() const {
  return checked_;
}

void TCheckBox::SetChecked(bool checked) {
  if (checked == checked_) return;
  if (QCheckBox* box = Box())
    box->setChecked(checked);  // emits toggled, which comes back to StateChanged
  else
    StateChanged(checked);
}

void TCheckBox::StateChanged(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  if (!IsReading()) Click();
}

void TCheckBox::ApplyCaption() {
  TWinControl::ApplyCaption();
  if (QCheckBox* box = Box()) box->setText(QString::fromStdString(Caption()));
}

bool TCheckBox::WidgetEvent(QEvent* /*event*/) {
  return false;  // clicks come from the change of state, not from the mouse
}

}  // namespace chorvane
