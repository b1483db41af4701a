/*
 * Edits text of several lines in a QPlainTextEdit, translating between the widget's LF and the CR
 * LF of Text. With a widget, SetText changes the widget, whose signal carries the new text to
 * TextChanged; without one, SetText calls TextChanged itself. Lines and SetLines cut and join that
 * same text, so no separate list can fall out of step.
 */
#include "platform/controls/memo.h"

#include <QPlainTextEdit>

#include "platform/core/exception.h"
#include "platform/core/published.h"

namespace chorvane {

namespace {

// The widget's text has LF alone between lines.
std::string WithCrLf(const QString& plain) {
  std::string text;
  for (const char c : plain.toStdString()) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

QString WithLf(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      plain += text[i];
    } else {
      plain += '\n';
      // Skips the LF of a CR LF pair so that it counts as one break: CR LF CR becomes two LFs, not
      // three.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return QString::fromStdString(plain);
}

}  // namespace

const TClassInfo& TMemo::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TMemo", &TCustomEdit::StaticClass(), &MakeInstance<TMemo>,
      {
          Strings("Lines.Strings", &TMemo::Lines, &TMemo::SetLines),
          Boolean("ReadOnly", &TMemo::ReadOnly, &TMemo::SetReadOnly, false),
          Boolean("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap, true),
          Event("OnChange", &TMemo::OnChange, &TMemo::SetOnChange),
      });
  return info;
}

TMemo::TMemo() {
  SetInitialSize(185, 89);
}

QWidget* TMemo::CreateWidget(QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setReadOnly(ReadOnly());
  edit->setLineWrapMode(wordWrap_ ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // Filled before the signal is connected, so giving a new widget its existing text is not
  // reported as a change.
  edit->setPlainText(WithLf(Text()));
  // The one place where a change of text, by a user or by SetText, becomes a change event. The
  // document also reports changes of layout alone; TextChanged drops those.
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit,
                   [this, edit] { TextChanged(WithCrLf(edit->toPlainText())); });
  return edit;
}

QPlainTextEdit* TMemo::TextEdit() const {
  return static_cast<QPlainTextEdit*>(Widget());
}

void TMemo::SetText(const std::string& text) {
  // The comparison below is made in the widget's LF form. Text that differs only in its kind of
  // line break therefore leaves the widget alone, with its cursor and undo history, which
  // setPlainText would reset.
  const QString plain = WithLf(text);
  QPlainTextEdit* edit = TextEdit();
  if (edit == nullptr) {
    // Converting to LF and back turns a lone CR or LF into CR LF here too, as the widget path
    // does.
    TextChanged(WithCrLf(plain));
  } else if (edit->toPlainText() != plain) {
    edit->setPlainText(plain);  // comes back to TextChanged
  }
}

std::vector<std::string> TMemo::Lines() const {
  const std::string text = Text();
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A break at the very end leaves start equal to the size and ends the loop: "a" CR LF gives one
  // line, "a" CR LF CR LF gives "a" and an empty line, and empty text gives none.
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  SetText(text);
}

std::string TMemo::Line(int index) const {
  // Cuts the whole text on each call, so a loop over many lines is cheaper on one result of Lines.
  const std::vector<std::string> lines = Lines();
  if (index < 0 || index >= static_cast<int>(lines.size()))
    throw Exception("Line index out of bounds");
  return lines[static_cast<std::size_t>(index)];
}

void TMemo::ApplyReadOnly() {
  if (QPlainTextEdit* edit = TextEdit()) edit->setReadOnly(ReadOnly());
}

void TMemo::SetWordWrap(bool wordWrap) {
  wordWrap_ = wordWrap;
  if (QPlainTextEdit* edit = TextEdit())
    edit->setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

}  // namespace chorvane
