/*
 * Wraps a QPushButton and turns its clicked signal into Click(), the one path to OnClick here,
 * since WidgetEvent leaves mouse events to the widget.
 */
#include "platform/controls/button.h"

#include <QPushButton>

#include "platform/core/published.h"

namespace chorvane {

const TClassInfo& TButton::StaticClass() {
  static const TClassInfo info("TButton", &TWinControl::StaticClass(), &MakeInstance<TButton>);
  return info;
}

TButton::TButton() {
  SetInitialSize(75, 25);
}

QWidget* TButton::CreateWidget(QWidget* parent) {
  auto* button = new QPushButton(parent);
  // Otherwise a button inside a QDialog would be auto-default and could take the Enter key.
  button->setAutoDefault(false);
  QObject::connect(button, &QAbstractButton::clicked, button, [this] { Click(); });
  return button;
}

void TButton::ApplyCaption() {
  TWinControl::ApplyCaption();
  // Without a widget there is nothing to set yet; MakeWidget applies the caption again.
  if (auto* button = static_cast<QPushButton*>(Widget()))
    button->setText(QString::fromStdString(Caption()));
}

bool TButton::WidgetEvent(QEvent* /*event*/) {
  return false;  // clicks come from the button's own signal
}

}  // namespace chorvane
