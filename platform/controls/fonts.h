#pragma once
// Fonts of controls, and the toolkit font that shows one.
#include <string>

#include "platform/controls/colours.h"

class QFont;

namespace chorvane {

// A control's font. An empty Name or a zero Height leaves the toolkit's default. A negative
// Height is the character height in pixels; a positive one is the cell height, which the toolkit
// cannot tell apart from the character height, so it is taken as the pixel size too.
struct TFontValues {
  std::string Name;
  int Height = 0;
  TColor Color = clWindowText;
  bool operator==(const TFontValues&) const = default;
};

// The toolkit's font for these values; what they leave open stays unresolved, so it follows the
// toolkit's default.
QFont FontToQFont(const TFontValues& values);

}  // namespace chorvane
