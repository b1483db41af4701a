#pragma once
// Writes a form definition from live components: the text that the form reader reads back.
//
// The root comes first as `object Name: Class` (a component without a name as `object Class`),
// then every published property whose stored rule holds, in table order, then the components
// nested in it (GetChildren), each the same way, two blanks deeper per level, each closed by `end`.
// Enumerations and sets are written by member names, integers by their ident when one matches,
// strings quoted with control characters as #n, references by the component's name and events by
// the root's published method name.
#include <string>

#include "platform/streaming/propertytext.h"

namespace chorvane {

class TComponent;

// Each component is marked csWriting while it is written. Not const: reading a property may do
// work (run an update).
std::string WriteComponentText(TComponent& root);

}  // namespace chorvane
