#pragma once
// Where the platform reports an exception that it may not let escape (a destructor, a
// notification, an event handler, a thread's body): standard error until the application sets a
// reporter of its own, which shows it in a message box.
#include <exception>

namespace chorvane {

using TExceptionReporter = void (*)(const std::exception& error);
// Null puts standard error back.
void SetExceptionReporter(TExceptionReporter reporter);
// Raises nothing: a reporter that raises is replaced, for this report, by standard error.
void ReportException(const std::exception& error) noexcept;
void ReportCurrentException() noexcept;  // call from inside a catch block

}  // namespace chorvane
