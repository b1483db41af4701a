#include "platform/controls/groupbox.h"

#include <QGroupBox>

namespace chorvane {

const TClassInfo& TGroupBox::StaticClass() {
  static const TClassInfo info("TGroupBox", &TWinControl::StaticClass(), &MakeInstance<TGroupBox>);
  return info;
}

QWidget* TGroupBox::CreateWidget() {
  return new QGroupBox();
}

void TGroupBox::ApplyCaption() {
  TWinControl::ApplyCaption();
  if (auto* box = static_cast<QGroupBox*>(Widget()))
    box->setTitle(QString::fromStdString(Caption()));
}

}  // namespace chorvane
