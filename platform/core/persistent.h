#pragma once
// An object whose published properties can be stored and read back.
#include "platform/core/object.h"

namespace chorvane {

class TPersistent : public TObject {
  CHORVANE_CLASS()
};

}  // namespace chorvane
