#include "platform/controls/groupbox.h"

#include <QGroupBox>
#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace chorvane {

namespace {

// A group box framed by an etched line, as the classic group box is. The toolkit's own style
// draws its frame from a picture whose decoding alone made the window's first paint about a
// millisecond slower; the caption is still drawn by the style.
class EtchedGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect frame =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    const QRect caption =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);

    painter.save();
    if (!caption.isEmpty()) painter.setClipRegion(QRegion(rect()) - caption.adjusted(-2, 0, 2, 0));
    // The top line runs through the middle of the caption, broken where the caption stands.
    QRect line = frame.adjusted(0, 0, -2, -2);
    if (!caption.isEmpty()) line.setTop(caption.center().y());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(line);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(line.translated(1, 1));
    painter.restore();
  }
};

}  // namespace

const TClassInfo& TGroupBox::StaticClass() {
  static const TClassInfo info("TGroupBox", &TWinControl::StaticClass(), &MakeInstance<TGroupBox>);
  return info;
}

QWidget* TGroupBox::CreateWidget(QWidget* parent) {
  return new EtchedGroupBox(parent);
}

void TGroupBox::ApplyCaption() {
  TWinControl::ApplyCaption();
  if (auto* box = static_cast<QGroupBox*>(Widget()))
    box->setTitle(QString::fromStdString(Caption()));
}

}  // namespace chorvane
