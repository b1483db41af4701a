/*
 * Answers questions about the desktop through Qt, keeps the list of forms and sets the cursor for
 * the whole application. Sizes and work areas are asked for afresh on each call and come out as
 * zeros when there is no screen. The form list holds plain pointers that TForm, as a friend, adds
 * and removes.
 */
#include "platform/controls/screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/core/exception.h"

namespace chorvane {

// Never destroyed: forms still listed at the end of the process keep a screen to leave.
TScreen& Screen = *new TScreen();

namespace {

Qt::CursorShape ShapeOf(TCursor cursor) {
  switch (cursor) {
    case crNone:
      return Qt::BlankCursor;
    case crCross:
      return Qt::CrossCursor;
    case crIBeam:
      return Qt::IBeamCursor;
    case crSizeNESW:
      return Qt::SizeBDiagCursor;
    case crSizeNS:
      return Qt::SizeVerCursor;
    case crSizeNWSE:
      return Qt::SizeFDiagCursor;
    case crSizeWE:
      return Qt::SizeHorCursor;
    case crUpArrow:
      return Qt::UpArrowCursor;
    case crHourGlass:
      return Qt::WaitCursor;
    case crNo:
      return Qt::ForbiddenCursor;
    case crAppStart:
      return Qt::BusyCursor;
    case crHelp:
      return Qt::WhatsThisCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    case crSizeAll:
      return Qt::SizeAllCursor;
    default:
      // crDefault, crArrow and numbers without a case end up here.
      return Qt::ArrowCursor;
  }
}

}  // namespace

int TScreen::Width() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->size().width() : 0;
}

int TScreen::Height() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->size().height() : 0;
}

TRect TScreen::WorkAreaFor(const TRect& bounds) const {
  if (QGuiApplication::instance() == nullptr) return {};
  // In 64 bits: a rectangle far out may not have a centre in 32.
  const auto middle = [](std::int64_t low, std::int64_t high) {
    return static_cast<int>(std::clamp<std::int64_t>((low + high) / 2, INT_MIN, INT_MAX));
  };
  const QPoint centre(middle(bounds.Left, bounds.Right), middle(bounds.Top, bounds.Bottom));
  const QScreen* screen = QGuiApplication::screenAt(centre);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QRect area = screen->availableGeometry();
  // QRect::right() is the last pixel inside, so the outer edges are computed from the size: an
  // area from 0 with width 1920 gives Right 1920, not 1919.
  return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

// Treats each axis by itself. In an area from 0 to 1000, a window at 900 to 1200 moves to 700, and
// one at -50 moves to 0.
TPoint PositionInside(const TRect& bounds, const TRect& area) {
  const auto along = [](std::int64_t low, std::int64_t high, std::int64_t areaLow,
                        std::int64_t areaHigh) {
    // The size is tested first: a window of 1300 starting at 10 would otherwise be placed at 1000
    // - 1300 = -300, with its start out of reach.
    if (high - low > areaHigh - areaLow || low < areaLow) return static_cast<int>(areaLow);
    if (high > areaHigh) return static_cast<int>(areaHigh - (high - low));
    return static_cast<int>(low);
  };
  return {along(bounds.Left, bounds.Right, area.Left, area.Right),
          along(bounds.Top, bounds.Bottom, area.Top, area.Bottom)};
}

bool TScreen::SeenByPerson() const {
  if (QGuiApplication::instance() == nullptr || QGuiApplication::primaryScreen() == nullptr)
    return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

TPoint TScreen::CursorPos() const {
  const QPoint at = QCursor::pos();
  return {at.x(), at.y()};
}

TForm* TScreen::Forms(int index) const {
  if (index < 0 || index >= FormCount()) throw Exception("Form index out of bounds");
  return forms_[static_cast<std::size_t>(index)];
}

void TScreen::SetCursor(TCursor cursor) {
  // Also needed for crDefault set twice, which would otherwise take the first branch and push an
  // arrow override. Calls are not counted: after crHourGlass and then crCross, a single crDefault
  // restores the widgets' own cursors.
  if (cursor == cursor_) return;
  // At most one override of ours is on the toolkit's stack at any time.
  if (cursor_ == crDefault)
    QGuiApplication::setOverrideCursor(QCursor(ShapeOf(cursor)));
  else if (cursor == crDefault)
    QGuiApplication::restoreOverrideCursor();
  else
    QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(cursor)));
  // Comes last because the branches above choose by the old cursor.
  cursor_ = cursor;
}

// Adding a form again changes nothing, so it keeps its first position.
void TScreen::AddForm(TForm* form) {
  if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) forms_.push_back(form);
}

// Compares pointers without touching the form; an unlisted form is ignored, and later forms move
// down one index.
void TScreen::RemoveForm(TForm* form) {
  std::erase(forms_, form);
}

}  // namespace chorvane
