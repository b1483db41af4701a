#include "platform/controls/edit.h"

#include <QLineEdit>

#include "platform/core/exception.h"
#include "platform/core/published.h"

namespace chorvane {

namespace {

// What a line edit holds when no limit of ours applies.
constexpr int kToolkitMaxLength = 32767;

}  // namespace

const TClassInfo& TEdit::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TEdit", &TCustomEdit::StaticClass(), &MakeInstance<TEdit>,
      {
          Integer("MaxLength", &TEdit::MaxLength, &TEdit::SetMaxLength, 0),
          Boolean("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly, false),
          String("Text", &TCustomEdit::Text, &TCustomEdit::SetText),
          Event("OnChange", &TEdit::OnChange, &TEdit::SetOnChange),
      });
  return info;
}

TEdit::TEdit() {
  SetInitialSize(121, 21);
}

QWidget* TEdit::CreateWidget(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(maxLength_ > 0 ? maxLength_ : kToolkitMaxLength);
  edit->setReadOnly(ReadOnly());
  edit->setText(QString::fromStdString(Text()));
  // The one place where a change of text, by a user or by SetText, becomes a change event.
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [this](const QString& text) { TextChanged(text.toStdString()); });
  return edit;
}

QLineEdit* TEdit::LineEdit() const {
  return static_cast<QLineEdit*>(Widget());
}

void TEdit::SetText(const std::string& text) {
  if (QLineEdit* edit = LineEdit()) {
    // The widget cuts the text to its limit; what it holds comes back to TextChanged.
    edit->setText(QString::fromStdString(text));
    return;
  }
  std::string cut = text;
  if (maxLength_ > 0) {
    const QString whole = QString::fromStdString(text);
    if (whole.size() > maxLength_) cut = whole.left(maxLength_).toStdString();
  }
  TextChanged(cut);
}

void TEdit::SetMaxLength(int maxLength) {
  if (maxLength < 0)
    throw Exception("The maximum length of " + Name() + " cannot be " + std::to_string(maxLength));
  maxLength_ = maxLength;
  if (QLineEdit* edit = LineEdit())
    edit->setMaxLength(maxLength > 0 ? maxLength : kToolkitMaxLength);
}

void TEdit::ApplyReadOnly() {
  if (QLineEdit* edit = LineEdit()) edit->setReadOnly(ReadOnly());
}

}  // namespace chorvane
