/*
 * Gives TGraphicControl its class information, parented to TControl's, with no instance maker.
 */
#include "platform/controls/graphiccontrol.h"

namespace chorvane {

const TClassInfo& TGraphicControl::StaticClass() {
  static const TClassInfo info("TGraphicControl", &TControl::StaticClass());
  return info;
}

}  // namespace chorvane
