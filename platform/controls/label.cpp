/*
 * Shows a caption through a QLabel and fits the control's bounds to it. A change of caption, font
 * or AutoSize, and the end of loading, all lead to AdjustSize. That method alone decides whether
 * the size may follow the text.
 */
#include "platform/controls/label.h"

#include <QLabel>

#include "platform/core/published.h"

namespace chorvane {

const TClassInfo& TLabel::StaticClass() {
  using namespace published;
  static const TClassInfo info(
      "TLabel", &TGraphicControl::StaticClass(), &MakeInstance<TLabel>,
      {Boolean("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize, true)});
  return info;
}

TLabel::TLabel() {
  SetInitialSize(65, 17);
}

QWidget* TLabel::CreateWidget(QWidget* parent) {
  auto* label = new QLabel(parent);
  // A caption that looks like HTML is shown character for character instead of being formatted.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QLabel* TLabel::Label() const {
  return static_cast<QLabel*>(Widget());
}

void TLabel::ApplyCaption() {
  TGraphicControl::ApplyCaption();
  if (QLabel* label = Label()) label->setText(QString::fromStdString(Caption()));
  AdjustSize();
}

void TLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustSize();
}

void TLabel::SetAutoSize(bool autoSize) {
  if (autoSize == autoSize_) return;
  autoSize_ = autoSize;
  // Switching AutoSize off keeps the current size, because AdjustSize then returns at once.
  AdjustSize();
}

void TLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustSize();
}

void TLabel::AdjustSize() {
  // While loading, the stored size stands until everything that affects the text is known.
  QLabel* label = Label();
  if (!autoSize_ || label == nullptr || IsLoading()) return;
  const QSize size = label->sizeHint();
  // Left and Top are passed back unchanged, so the label grows or shrinks from its top left
  // corner.
  SetBounds(Left(), Top(), size.width(), size.height());
}

}  // namespace chorvane
