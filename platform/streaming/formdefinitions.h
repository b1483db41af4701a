#pragma once
// The stored form definitions compiled into the program, one per form class. A form's
// construction reads the definition registered for its class, when there is one.
#include <string>

namespace chorvane {

// Registers (or replaces) the definition of className; letter case of the name is ignored.
void RegisterFormDefinition(const std::string& className, std::string text);

// The definition registered for className, or null. The pointer stays valid for the life of the
// program; registering the class again changes the text it points to.
const std::string* FindFormDefinition(const std::string& className);

}  // namespace chorvane
