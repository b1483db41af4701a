#pragma once
// Errors of the system are exceptions that carry a message text.
#include <stdexcept>
#include <string>

namespace chorvane {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A component name that is not an identifier, or that another component of the owner has.
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// A form definition that cannot be read or written.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

// A class name that the class registry does not know.
class EClassNotFound : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace chorvane
