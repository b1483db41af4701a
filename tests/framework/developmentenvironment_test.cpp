// Whether the framework runs inside the development environment: the rule, and one answer for
// the whole run.
#include "framework/developmentenvironment.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/system/files.h"

namespace chorvane {
namespace {

TEST(DevelopmentEnvironment, ANameEndingInPlOrInTheEnvironmentsExecutableNameCounts) {
  struct Case {
    const char* module;
    const char* exe;
    const char* environment;
    bool inside;
  };
  for (const Case& c : {
           Case{"/usr/bin/chorvane", "/usr/bin/chorvane", "designer", false},
           Case{"/opt/lib/tpcomps.pl", "/usr/bin/chorvane", "designer", true},
           Case{"/opt/lib/tpcompsPL", "/usr/bin/chorvane", "designer", true},
           Case{"/opt/lib/pl.so", "/usr/bin/chorvane", "designer", false},
           Case{"/usr/bin/chorvane", "/opt/ide/bin/DESIGNER", "designer", true},
           // The name may occur earlier too: only the ending counts.
           Case{"/usr/bin/chorvane", "/opt/designer/bin/designer-helper", "designer", false},
           Case{"/usr/bin/chorvane", "/usr/bin/chorvane", "", false},
           Case{"", "", "designer", false},
       }) {
    SCOPED_TRACE(std::string(c.module) + " | " + c.exe + " | " + c.environment);
    EXPECT_EQ(IsDevelopmentEnvironment(c.module, c.exe, c.environment), c.inside);
  }
}

TEST(DevelopmentEnvironment, TheAnswerIsWorkedOutOnceForTheRun) {
  const std::string saved = DevelopmentEnvironmentExeName();
  const bool first = InsideDevelopmentEnvironment();
  EXPECT_FALSE(first);  // a test program is not the development environment
  // Naming the test program itself as the environment changes nothing now.
  SetDevelopmentEnvironmentExeName(ExtractFileName(ExecutablePath()));
  EXPECT_TRUE(IsDevelopmentEnvironment("", ExecutablePath(), DevelopmentEnvironmentExeName()));
  EXPECT_EQ(InsideDevelopmentEnvironment(), first);
  SetDevelopmentEnvironmentExeName(saved);
}

}  // namespace
}  // namespace chorvane
