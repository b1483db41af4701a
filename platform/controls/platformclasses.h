#pragma once
// Makes the platform's classes known to the class registry, so that form definitions can name
// them. The application calls it when it initialises; tests call it themselves.
namespace chorvane {

void RegisterPlatformClasses();

}  // namespace chorvane
