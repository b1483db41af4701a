#include "platform/controls/dialogs.h"

#include <QMessageBox>

#include "platform/controls/application.h"

namespace chorvane {

namespace {

void ShowBox(const std::string& text, QMessageBox::Icon icon) {
  QString lines = QString::fromStdString(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Without a parent the box is centred on the screen and blocks every window of the program.
  QMessageBox box(icon, QString::fromStdString(Application.Title()), lines, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

void ShowMessage(const std::string& text) {
  // Nobody could close a box that nobody sees; the program would wait in it for good.
  if (Application.Unattended()) return;
  ShowBox(text, QMessageBox::NoIcon);
}

void ShowErrorMessage(const std::string& text) {
  if (Application.Unattended()) {
    Application.LogUnattended(text);
    return;
  }
  ShowBox(text, QMessageBox::Critical);
}

}  // namespace chorvane
