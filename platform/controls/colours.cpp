#include "platform/controls/colours.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <iterator>

namespace chorvane {

namespace {

QPalette::ColorRole SystemColorRole(int index) {
  // The palette role that shows each system colour, by the colour's index.
  static constexpr QPalette::ColorRole kRoles[] = {
      QPalette::Mid,              // scroll bar
      QPalette::Dark,             // desktop background
      QPalette::Highlight,        // active caption
      QPalette::Mid,              // inactive caption
      QPalette::Window,           // menu
      QPalette::Base,             // window (edit fields)
      QPalette::Shadow,           // window frame
      QPalette::WindowText,       // menu text
      QPalette::WindowText,       // window text
      QPalette::HighlightedText,  // caption text
      QPalette::Window,           // active border
      QPalette::Window,           // inactive border
      QPalette::Dark,             // application work space
      QPalette::Highlight,        // highlight
      QPalette::HighlightedText,  // highlight text
      QPalette::Button,           // button face
      QPalette::Dark,             // button shadow
      QPalette::PlaceholderText,  // grey text
      QPalette::ButtonText,       // button text
      QPalette::WindowText,       // inactive caption text
      QPalette::Light,            // button highlight
      QPalette::Shadow,           // 3D dark shadow
      QPalette::Midlight,         // 3D light
      QPalette::ToolTipText,      // info text
      QPalette::ToolTipBase,      // info background
  };
  if (index < 0 || index >= static_cast<int>(std::size(kRoles))) return QPalette::Window;
  return kRoles[index];
}

}  // namespace

const std::vector<TIdentValue>& ColorIdents() {
  static const std::vector<TIdentValue> idents = {
      {"clBlack", clBlack},
      {"clMaroon", clMaroon},
      {"clGreen", clGreen},
      {"clOlive", clOlive},
      {"clNavy", clNavy},
      {"clPurple", clPurple},
      {"clTeal", clTeal},
      {"clGray", clGray},
      {"clSilver", clSilver},
      {"clRed", clRed},
      {"clLime", clLime},
      {"clYellow", clYellow},
      {"clBlue", clBlue},
      {"clFuchsia", clFuchsia},
      {"clAqua", clAqua},
      {"clWhite", clWhite},
      {"clScrollBar", clScrollBar},
      {"clBackground", clBackground},
      {"clActiveCaption", clActiveCaption},
      {"clInactiveCaption", clInactiveCaption},
      {"clMenu", clMenu},
      {"clWindow", clWindow},
      {"clWindowFrame", clWindowFrame},
      {"clMenuText", clMenuText},
      {"clWindowText", clWindowText},
      {"clCaptionText", clCaptionText},
      {"clActiveBorder", clActiveBorder},
      {"clInactiveBorder", clInactiveBorder},
      {"clAppWorkSpace", clAppWorkSpace},
      {"clHighlight", clHighlight},
      {"clHighlightText", clHighlightText},
      {"clBtnFace", clBtnFace},
      {"clBtnShadow", clBtnShadow},
      {"clGrayText", clGrayText},
      {"clBtnText", clBtnText},
      {"clInactiveCaptionText", clInactiveCaptionText},
      {"clBtnHighlight", clBtnHighlight},
      {"cl3DDkShadow", cl3DDkShadow},
      {"cl3DLight", cl3DLight},
      {"clInfoText", clInfoText},
      {"clInfoBk", clInfoBk},
  };
  return idents;
}

QColor ColorToQColor(TColor color, const QPalette& palette) {
  const auto bits = static_cast<std::uint32_t>(color);
  if ((bits & 0xFF000000u) == 0xFF000000u)
    return palette.color(QPalette::Active, SystemColorRole(static_cast<int>(bits & 0xFFu)));
  if ((bits & 0xFF000000u) != 0) return {};  // no colour of either kind
  return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                static_cast<int>((bits >> 16) & 0xFFu));
}

QColor ColorToQColor(TColor color) {
  return ColorToQColor(color, QApplication::palette());
}

}  // namespace chorvane
