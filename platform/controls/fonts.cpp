#include "platform/controls/fonts.h"

#include <QFont>
#include <QString>
#include <cstdlib>

namespace chorvane {

QFont FontToQFont(const TFontValues& values) {
  QFont font;  // nothing resolved: what is not set below comes from the toolkit
  if (!values.Name.empty()) font.setFamily(QString::fromStdString(values.Name));
  if (values.Height != 0) font.setPixelSize(std::abs(values.Height));
  return font;
}

}  // namespace chorvane
