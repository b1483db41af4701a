#pragma once
// Four whole numbers named after the sides of a rectangle. The settings layer stores any four
// numbers in one; it gives them no meaning of its own.
#include <cstdint>

namespace chorvane {

struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;

  friend bool operator==(const TRect&, const TRect&) = default;
};

}  // namespace chorvane
