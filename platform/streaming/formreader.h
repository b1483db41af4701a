#pragma once
// Reads a form definition: the text that describes a root component, its published properties and
// the components it owns, nested the way they contain one another.
//
//   object frmBells: TfrmBells
//     Caption = 'It''s'#13#10'two lines'
//     OnActivate = FormActivate
//     object GroupBox1: TGroupBox
//       object cb8: TCheckBox
//         Tag = 1
//       end
//     end
//   end
//
// Values are signed decimal integers, identifiers (True/False, enumeration members, named
// integers such as colours, component names, method names of the root), quoted strings with ''
// for a quote and #n for the character with code n, joined without blanks, sets [a, b], lists
// of strings ('a' 'b') whose items are separated by blanks or line breaks, and bytes as pairs of
// hex digits in braces ({89504E47}), which may run over several lines.
// Names and identifiers ignore letter case; blanks and line breaks only separate tokens.
//
// Every component of the definition is owned by the root. Each is created through the class
// registry (NewInstance, BeginReading, Construct(root)), named, given its container through
// SetParentComponent, and its properties are set while it is loading and reading. References
// between components are resolved once the whole text is read. Then Loaded runs on the root and on
// each component in the order its reading finished (children before their container).
//
// Every fault of the text raises EReadError whose message begins with "line N: ". An Exception
// raised by a component while it is created, named or given a property value is raised again as
// an EReadError naming the line; one raised by Loaded passes through unchanged. Either way the
// components that the read created are freed.
#include <string>

namespace chorvane {

class TComponent;

// Objects may nest no deeper than this below the root.
inline constexpr int kMaxFormNesting = 64;

// Reads a definition into an existing root. The definition's class must be the root's class; the
// root takes the definition's name, or, when another component of its owner has that name
// already (a second form of one class), the name followed by _1, _2, ..., the first not taken;
// references in the definition still find the root under the definition's name. On failure the
// components created so far are freed and the root itself is left to its caller (still marked
// loading).
void ReadRootComponent(const std::string& text, TComponent* root);

// Creates the root by its class name through the class registry, owned by owner (may be null),
// and reads the definition into it. On failure the new root is freed with everything it owns.
TComponent* ReadComponentFromText(const std::string& text, TComponent* owner);

}  // namespace chorvane
