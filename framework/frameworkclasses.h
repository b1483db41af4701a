#pragma once
// Makes the framework's classes known to the class registry, so that form definitions can name
// them. Programs and tests that read such definitions call it once the platform's are registered.
namespace chorvane {

void RegisterFrameworkClasses();

}  // namespace chorvane
