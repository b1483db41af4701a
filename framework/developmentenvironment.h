#pragma once
// The development-environment test, its rule and the setting it compares with.
#include <string>

namespace chorvane {

// Whether this code runs inside the development environment (a form designer) rather than as a
// program of its own: the module holding it is a design-time package library (its file name ends
// with "PL"), or the executable is the development environment's. Worked out once per process.
bool InsideDevelopmentEnvironment();

// The development environment's executable file name that InsideDevelopmentEnvironment compares
// the running executable's name with. Setting it after the answer has been worked out changes
// nothing.
std::string DevelopmentEnvironmentExeName();
void SetDevelopmentEnvironmentExeName(const std::string& exeName);

// The rule behind InsideDevelopmentEnvironment, for given file names: a module name ending in
// "PL", or an executable name ending in the development environment's name (letter case ignored).
bool IsDevelopmentEnvironment(const std::string& moduleFileName, const std::string& exeFileName,
                              const std::string& developmentExeName);

}  // namespace chorvane
