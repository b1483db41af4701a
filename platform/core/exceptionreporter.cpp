/*
 * Reports go through one process-wide function pointer that is never null, because a null argument
 * selects the standard error reporter instead.
 */
#include "platform/core/exceptionreporter.h"

#include <cstdio>

#include "platform/core/exception.h"

namespace chorvane {

namespace {

void ReportToStandardError(const std::exception& error) {
  std::fprintf(stderr, "chorvane: %s\n", error.what());
}

TExceptionReporter exceptionReporter = &ReportToStandardError;

}  // namespace

void SetExceptionReporter(TExceptionReporter reporter) {
  exceptionReporter = reporter ? reporter : &ReportToStandardError;
}

void ReportException(const std::exception& error) noexcept {
  try {
    exceptionReporter(error);
  } catch (...) {
    ReportToStandardError(error);
  }
}

void ReportCurrentException() noexcept {
  try {
    // Rethrows the exception being handled to recover its type; with none being handled, this ends
    // the program through std::terminate.
    throw;
  } catch (const std::exception& error) {
    ReportException(error);
  } catch (...) {
    ReportException(Exception("Unknown error"));
  }
}

}  // namespace chorvane
