/*
 * Walks a live component tree depth first and appends its text to one string. For each component
 * the walk sets the writing mark, emits the heading, filters the properties, asks
 * PropertyValueText for each value and then recurses into the children. The same root is passed
 * all the way down, because references, events and child lists are resolved against it. An
 * EWriteError from one value ends the whole walk, and the partly built text is lost with it.
 */
#include "platform/streaming/formwriter.h"

#include <string>

#include "platform/core/classinfo.h"
#include "platform/core/component.h"
#include "platform/streaming/fileraccess.h"
#include "platform/streaming/formreader.h"
#include "platform/streaming/propertytext.h"

namespace chorvane {

namespace {

// Writing changes no content, only the state that tells the component it is being written.
class WritingMark {
 public:
  WritingMark(const TFilerAccess& access, TComponent& component)
      : access_(access), component_(component) {
    access_.SetWriting(component_, true);
  }
  ~WritingMark() { access_.SetWriting(component_, false); }
  WritingMark(const WritingMark&) = delete;
  WritingMark& operator=(const WritingMark&) = delete;

 private:
  const TFilerAccess& access_;
  TComponent& component_;
};

// Only what the reader can set back is written.
bool Writable(const TPropInfo& property) {
  // Both accessors for the property's kind must be set. A property that lacks one is skipped
  // silently, whereas a value that has no form text raises.
  switch (property.Kind) {
    case TPropKind::Integer:
    case TPropKind::Boolean:
    case TPropKind::Enum:
    case TPropKind::Set:
      return property.GetOrd && property.SetOrd;
    case TPropKind::String:
    case TPropKind::Binary:
      return property.GetStr && property.SetStr;
    case TPropKind::Component:
      return property.GetRef && property.SetRef;
    case TPropKind::Event:
      return property.GetEvent && property.SetEvent;
    case TPropKind::Strings:
      return property.GetList && property.SetList;
  }
  return false;
}

void WriteObject(const TFilerAccess& access, std::string& out, TComponent& component,
                 const TComponent& root, int depth) {
  // The root has depth 0, so a component at exactly kMaxFormNesting is still written.
  if (depth > kMaxFormNesting)
    throw EWriteError("components are nested deeper than " + std::to_string(kMaxFormNesting) +
                      " levels");
  // Lives until the children are written too, so a whole chain of ancestors stays marked;
  // unwinding clears the marks when a value raises.
  const WritingMark writing(access, component);
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  out += indent + "object ";
  if (!component.Name().empty()) out += component.Name() + ": ";
  out += component.ClassName() + "\n";
  for (const TPropInfo* property : component.ClassType().AllProperties()) {
    if (!Writable(*property) || !property->IsStored(component)) continue;
    // At depth 1 the property line starts with four blanks and each continuation line of its value
    // gets six.
    std::string value = PropertyValueText(component, *property, root);
    // A value of several lines (bytes) continues indented below its property.
    for (std::size_t pos = value.find('\n'); pos != std::string::npos;
         pos = value.find('\n', pos + 1))
      value.insert(pos + 1, indent + "    ");
    out += indent;
    out += "  ";
    out += property->Name;
    out += " = ";
    out += value;
    out += '\n';
  }
  for (TComponent* child : component.GetChildren(&root))
    WriteObject(access, out, *child, root, depth + 1);
  out += indent + "end\n";
}

}  // namespace

std::string WriteComponentText(TComponent& root) {
  std::string out;
  WriteObject(TFilerAccess(), out, root, root, 0);
  return out;
}

}  // namespace chorvane
