/*
 * Shows either a row of labels or one message in a Qt status bar that sticks to its parent's
 * bottom edge. The texts are kept apart from the widgets, so they can be set and read while no
 * widget exists; the labels are rebuilt from them when the panel count is set.
 */
#include "platform/controls/statusbar.h"

#include <QLabel>
#include <QStatusBar>

#include "platform/core/exception.h"
#include "platform/core/published.h"

namespace chorvane {

const TClassInfo& TStatusBar::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TStatusBar", &TWinControl::StaticClass(), &MakeInstance<TStatusBar>,
      {
          Integer("PanelCount", &TStatusBar::PanelCount, &TStatusBar::SetPanelCount, 0),
          Boolean("SimplePanel", &TStatusBar::SimplePanel, &TStatusBar::SetSimplePanel, false),
          String("SimpleText", &TStatusBar::SimpleText, &TStatusBar::SetSimpleText),
      });
  return info;
}

TStatusBar::TStatusBar() {
  SetInitialSize(185, 19);
}

void TStatusBar::WidgetCreated() {
  TWinControl::WidgetCreated();
  // The height Qt wants is known only once the widget exists; it replaces the initial 19.
  SetHeight(Bar()->sizeHint().height());
}

QWidget* TStatusBar::CreateWidget(QWidget* parent) {
  auto* bar = new QStatusBar(parent);
  bar->setSizeGripEnabled(false);
  return bar;
}

// The cast relies on CreateWidget making a QStatusBar, so an override must return one too. The
// result is null while there is no widget.
QStatusBar* TStatusBar::Bar() const {
  return static_cast<QStatusBar*>(Widget());
}

// Only the height is the caller's choice under a parent: with a client area of 400 by 300 and
// height 20, the bar gets top 280 and width 400. Without a parent, top and width are taken as
// given, but left is still 0.
void TStatusBar::SetBounds(int /*left*/, int top, int width, int height) {
  if (Parent() != nullptr) {
    top = Parent()->ClientHeight() - height;
    width = Parent()->ClientWidth();
  }
  TWinControl::SetBounds(0, top, width, height);
}

void TStatusBar::ParentClientChanged() {
  // The old left, top and width are placeholders here; SetBounds works them out again from the
  // parent's new size.
  SetBounds(Left(), Top(), Width(), Height());
}

void TStatusBar::CheckPanelIndex(int index) const {
  if (index < 0 || index >= PanelCount())
    throw Exception("Status bar panel index " + std::to_string(index) + " out of bounds");
}

void TStatusBar::SetPanelCount(int count) {
  // Checked before the cast, which would turn -1 into an enormous size.
  if (count < 0) throw Exception("A status bar cannot have " + std::to_string(count) + " panels");
  texts_.resize(static_cast<std::size_t>(count));
  ShowPanels();
}

std::string TStatusBar::PanelText(int index) const {
  CheckPanelIndex(index);
  return texts_[static_cast<std::size_t>(index)];
}

void TStatusBar::SetPanelText(int index, const std::string& text) {
  CheckPanelIndex(index);
  texts_[static_cast<std::size_t>(index)] = text;
  const auto i = static_cast<std::size_t>(index);
  // Without a widget there are no labels and the text is only stored; otherwise this one label
  // changes without a rebuild.
  if (i < labels_.size()) labels_[i]->setText(QString::fromStdString(text));
}

void TStatusBar::ShowPanels() {
  QStatusBar* bar = Bar();
  if (bar == nullptr) return;
  // Laid out afresh, so that the stretch is always the last panel's.
  for (QLabel* label : labels_) {
    // removeWidget takes the label out of the bar but does not free it, hence the delete.
    bar->removeWidget(label);
    delete label;
  }
  labels_.clear();
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    auto* label = new QLabel(QString::fromStdString(texts_[i]));
    // Keeps a text such as "<b>" from being read as markup.
    label->setTextFormat(Qt::PlainText);
    bar->addWidget(label, i + 1 == texts_.size() ? 1 : 0);
    labels_.push_back(label);
  }
  ShowSimpleText();
}

void TStatusBar::SetSimplePanel(bool simplePanel) {
  simplePanel_ = simplePanel;
  ShowSimpleText();
}

void TStatusBar::SetSimpleText(const std::string& text) {
  simpleText_ = text;
  ShowSimpleText();
}

void TStatusBar::ShowSimpleText() {
  // The simple text is the bar's message; the panels stand aside while it is shown, even when
  // it is empty.
  QStatusBar* bar = Bar();
  if (bar == nullptr) return;
  if (simplePanel_)
    bar->showMessage(QString::fromStdString(simpleText_));
  else
    bar->clearMessage();
  // Follows the message calls because Qt itself hides and shows ordinary widgets as a message
  // comes and goes, and an empty message would leave the panels visible.
  for (QLabel* label : labels_) label->setVisible(!simplePanel_);
}

}  // namespace chorvane
