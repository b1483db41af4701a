#pragma once
// The screen: its size, the open forms, the mouse cursor shown over the whole application and
// where the mouse is.
#include <vector>

#include "platform/core/point.h"
#include "platform/core/rect.h"

namespace chorvane {

class TForm;

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

class TScreen {
 public:
  // The primary screen's size in pixels; 0 without a screen.
  int Width() const;
  int Height() const;
  // The part of the screen that windows may take (without panels and docks), of the screen that
  // holds the centre of bounds, else of the primary screen; Right and Bottom lie just outside.
  // Empty (all 0) without a screen.
  TRect WorkAreaFor(const TRect& bounds) const;
  // Whether a person can see this screen: false without a screen, and on the toolkit's
  // platforms that draw into memory only (offscreen, minimal), as the user service does.
  bool SeenByPerson() const;

  // Every form that exists, in the order in which they were created.
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TForm* Forms(int index) const;  // raises Exception outside 0..FormCount()-1

  // crDefault lets each widget show its own cursor; any other cursor overrides them all.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  // Where the mouse pointer is, in pixels of the whole desktop.
  TPoint CursorPos() const;

 private:
  friend class TForm;
  void AddForm(TForm* form);
  void RemoveForm(TForm* form);

  std::vector<TForm*> forms_;
  TCursor cursor_ = crDefault;
};

// Where a window with these outer bounds goes so that all of it lies inside area: moved, never
// resized. A window that fits keeps its place exactly; one wider or taller than the area has its
// left or top at the area's, so that its title and its first controls can be reached.
TPoint PositionInside(const TRect& bounds, const TRect& area);

// The one screen object: made before main runs and never destroyed.
extern TScreen& Screen;

}  // namespace chorvane
