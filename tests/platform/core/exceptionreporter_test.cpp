// The process-wide exception reporter: standard error by default, a reporter of the program's
// choice otherwise, and standard error again for a reporter that fails.
#include "platform/core/exceptionreporter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/exception.h"

namespace chorvane {
namespace {

// Filled by RecordReport and outlives each test, so SetUp empties it before the next one compares
// its contents.
std::vector<std::string> reports;

void RecordReport(const std::exception& error) {
  reports.emplace_back(error.what());
}

void RaisingReport(const std::exception&) {
  throw std::runtime_error("the reporter failed");
}

class ExceptionReporterTest : public testing::Test {
 protected:
  void SetUp() override { reports.clear(); }
  // The reporter belongs to the whole process, so one left set here would receive the reports of
  // later tests.
  void TearDown() override { SetExceptionReporter(nullptr); }
};

TEST_F(ExceptionReporterTest, StandardErrorUntilAReporterIsSetAndAgainAfterNull) {
  // One capture spans all three reports, so the final comparison also proves that "second" did not
  // reach standard error.
  testing::internal::CaptureStderr();
  ReportException(Exception("first"));
  SetExceptionReporter(&RecordReport);
  ReportException(Exception("second"));
  SetExceptionReporter(nullptr);
  ReportException(Exception("third"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "chorvane: first\nchorvane: third\n");
  EXPECT_EQ(reports, std::vector<std::string>{"second"});
}

TEST_F(ExceptionReporterTest, AReporterThatRaisesIsReplacedByStandardErrorForThatReport) {
  SetExceptionReporter(&RaisingReport);
  testing::internal::CaptureStderr();
  // The reporter's own exception must not escape this call, and the text printed is that of the
  // original error, not "the reporter failed".
  ReportException(Exception("lost otherwise"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "chorvane: lost otherwise\n");
}

TEST_F(ExceptionReporterTest, TheCurrentExceptionIsReportedWhateverItsType) {
  SetExceptionReporter(&RecordReport);
  try {
    throw std::out_of_range("a standard one");
  } catch (...) {
    // Takes no argument, so it has to run inside the handler, while the exception is still
    // current.
    ReportCurrentException();
  }
  try {
    throw 42;
  } catch (...) {
    // An int has no what() text, so the report carries the fixed "Unknown error".
    ReportCurrentException();
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"a standard one", "Unknown error"}));
}

}  // namespace
}  // namespace chorvane
