#pragma once
// Two whole numbers as a point: X to the right, Y downward, in screen pixels.
namespace chorvane {

struct TPoint {
  int X = 0;
  int Y = 0;

  friend bool operator==(const TPoint&, const TPoint&) = default;
};

}  // namespace chorvane
