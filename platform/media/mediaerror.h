#pragma once
// The one error the sound layer raises: a sound file or an output that cannot be opened.
#include <string>

#include "platform/core/exception.h"

namespace chorvane {

// The message carries the library's own text and the file name; ErrorCode is the same code that
// the device's LastError reports.
class EMediaError : public Exception {
 public:
  explicit EMediaError(const std::string& message, int errorCode = 0)
      : Exception(message), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

}  // namespace chorvane
