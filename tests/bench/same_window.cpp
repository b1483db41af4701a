// Chorvane's main window built by hand in plain Qt: the same controls, captions, fonts, colours,
// geometry, icon and clock timer, drawn the same way, with none of the program's own machinery
// (no stored definition, no settings, no sound). The yardstick for what the window itself costs;
// its first paint is byte-identical to the program's (same_window_check.sh).
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <exception>

#include "paint_probe.h"

extern const unsigned char kSameWindowIcon[];  // the window's PNG icon, generated
extern const unsigned kSameWindowIconSize;

namespace {

// A group box framed by an etched line, drawn as the program's group box draws it.
class EtchedGroupBox : public QGroupBox {
 public:
  EtchedGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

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
    QRect line = frame.adjusted(0, 0, -2, -2);
    if (!caption.isEmpty()) line.setTop(caption.center().y());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(line);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(line.translated(1, 1));
    painter.restore();
  }
};

// A main window whose size is that of its frame, the way the window's geometry is given: once the
// platform knows the frame, the frame's extra is taken off the inside.
class OuterSizedWindow : public QWidget {
 public:
  explicit OuterSizedWindow(const QSize& outerSize) : outerSize_(outerSize) { resize(outerSize); }

 protected:
  void showEvent(QShowEvent* event) override {
    const QSize extras = frameGeometry().size() - size();
    if (!extras.isNull() && size() == outerSize_) resize(outerSize_ - extras);
    QWidget::showEvent(event);
  }

 private:
  QSize outerSize_;
};

struct HourBox {
  const char* caption;
  int left, top, width, height;
};

// The hour boxes in their tab order, as the window lays them out in three rows of columns.
constexpr HourBox kHourBoxes[] = {
    {"8 am", 10, 56, 52, 17},  {"9 am", 10, 74, 52, 17},  {"7 am", 10, 39, 52, 17},
    {"6 am", 10, 22, 52, 17},  {"Noon", 65, 56, 63, 17},  {"1 pm", 65, 74, 63, 17},
    {"11 am", 65, 39, 63, 17}, {"10 am", 65, 22, 63, 17}, {"2 pm", 129, 22, 55, 17},
    {"4 pm", 129, 56, 55, 17}, {"3 pm", 129, 39, 55, 17}, {"5 pm", 129, 74, 55, 17},
    {"6 pm", 188, 22, 55, 17}, {"7 pm", 188, 39, 55, 17}, {"8 pm", 188, 56, 55, 17},
    {"9 pm", 188, 74, 55, 17},
};

QFont SansSerif(int pixelSize) {
  QFont font;
  font.setFamily(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(pixelSize);
  return font;
}

// Captions in one colour; disabled captions keep the style's grey.
QPalette CaptionsIn(const QColor& colour) {
  QPalette palette;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
      palette.setColor(group, role, colour);
  return palette;
}

// The icon, read by Qt's own PNG reader: asked to detect the format, the reader would first load
// the list of image plugins, which costs start-up more than the decoding.
QImage ReadIcon() {
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(kSameWindowIcon),
                                             static_cast<qsizetype>(kSameWindowIconSize));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

template <class Widget>
Widget* Placed(Widget* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  return widget;
}

}  // namespace

int main(int argc, char** argv) {
  const PaintProbeOptions probe = TakePaintProbeOptions(argc, argv);
  QApplication application(argc, argv);
  application.setWindowIcon(QIcon(QPixmap::fromImage(ReadIcon())));

  OuterSizedWindow window(QSize(314, 214));
  window.setWindowTitle(QStringLiteral("Chorvane  v1.0"));
  window.move(748, 364);
  window.setFont(SansSerif(12));
  // The button face behind everything, the window text colour in every caption.
  QPalette colours =
      CaptionsIn(QApplication::palette().color(QPalette::Active, QPalette::WindowText));
  colours.setColor(QPalette::Window,
                   QApplication::palette().color(QPalette::Active, QPalette::Button));
  window.setPalette(colours);
  window.setAutoFillBackground(true);

  auto* clock = Placed(new QLabel(QStringLiteral("10:56 am"), &window), 16, 143, 73, 25);
  clock->setTextFormat(Qt::PlainText);
  clock->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  clock->setFont(SansSerif(18));
  clock->setPalette(CaptionsIn(QColor(0, 128, 0)));

  auto* ring = Placed(new QCheckBox(QStringLiteral("Ring dem bells"), &window), 15, 115, 130, 17);
  ring->setChecked(true);
  Placed(new QPushButton(QStringLiteral("Test 8pm"), &window), 207, 115, 75, 23);
  Placed(new QPushButton(QStringLiteral("Setup..."), &window), 111, 141, 75, 23);
  auto* hours =
      Placed(new EtchedGroupBox(QStringLiteral(" Hours to ring "), &window), 16, 8, 265, 105);
  for (const HourBox& box : kHourBoxes)
    Placed(new QCheckBox(QString::fromLatin1(box.caption), hours), box.left, box.top, box.width,
           box.height);
  Placed(new QPushButton(QStringLiteral("About..."), &window), 207, 141, 75, 23);

  // The clock: a grab shows a fixed time, so that it is the same picture at any hour.
  const auto now = [&probe] {
    return probe.grabFile.isEmpty() ? QTime::currentTime() : QTime(10, 56);
  };
  const auto showTime = [clock, now] {
    try {
      clock->setText(QLocale::system().toString(now(), QLocale::ShortFormat));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "same window: %s\n", error.what());
    }
  };
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticks, &QTimer::timeout, &ticks, showTime);
  ticks.start(50000);
  showTime();

  StopAtFirstPaint(&window, probe, [] { QApplication::quit(); });
  window.show();
  window.activateWindow();
  return application.exec();
}
