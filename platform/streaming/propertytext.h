#pragma once
// A published property's value as text: the form writer's value text, and the same text for
// showing to a person (a properties viewer). One conversion serves both; where a form definition
// could not hold a value, the writer refuses it and the display shows a readable stand-in.
#include <string>

#include "platform/core/exception.h"

namespace chorvane {

class TComponent;
class TObject;
struct TPropInfo;

// A component that cannot be written: an event bound to something other than a published method
// of the root, a reference to a component the root does not own, a value that has no name.
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// The value's text as a form definition holds it: strings quoted, sets as [a, b], lists of
// strings as ('a' 'b'), bytes as hex digits in braces (a new line every 32 bytes when longer),
// enumerations and integer idents by name, references by name relative to root, events by root's
// published method name. Raises EWriteError where a definition could not hold the value.
std::string PropertyValueText(TObject& instance, const TPropInfo& property, const TComponent& root);

// The same text for showing to a person, relative to the instance's owner (or to the instance
// when it has none). Never raises: a reference the definition could not hold shows as
// Owner.Name or (unnamed ClassName), nil as "nil", an unknown member as its number, bytes as
// their count ("(1893 bytes)"), an unassigned event as empty, and a value that cannot be read as
// (error: why).
std::string DisplayPropertyValue(TObject& instance, const TPropInfo& property);

// A string as a form definition writes it: 'It''s'#13#10'two lines'.
std::string QuoteFormString(const std::string& value);

}  // namespace chorvane
