#pragma once
// Makes the settings layer's classes known to the class registry, so that form definitions can
// name them. Programs and tests that read such definitions call it once the framework's are
// registered.
namespace chorvane {

void RegisterPersistenceClasses();

}  // namespace chorvane
