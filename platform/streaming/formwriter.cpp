#include "platform/streaming/formwriter.h"

#include <cstdint>
#include <string>

#include "platform/core/classinfo.h"
#include "platform/core/component.h"
#include "platform/streaming/fileraccess.h"
#include "platform/streaming/formreader.h"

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

std::string Describe(const TComponent& component, const TPropInfo& property) {
  return "property " + property.Name + " of " +
         (component.Name().empty() ? component.ClassName() : component.Name());
}

// Only what the reader can set back is written.
bool Writable(const TPropInfo& property) {
  switch (property.Kind) {
    case TPropKind::Integer:
    case TPropKind::Boolean:
    case TPropKind::Enum:
    case TPropKind::Set:
      return property.GetOrd && property.SetOrd;
    case TPropKind::String:
      return property.GetStr && property.SetStr;
    case TPropKind::Component:
      return property.GetRef && property.SetRef;
    case TPropKind::Event:
      return property.GetEvent && property.SetEvent;
  }
  return false;
}

std::string PropertyValue(TComponent& component, const TPropInfo& property,
                          const TComponent& root) {
  switch (property.Kind) {
    case TPropKind::Integer: {
      const std::int64_t value = property.GetOrd(component);
      const std::string ident = property.OrdinalName(value);
      return ident.empty() ? std::to_string(value) : ident;
    }
    case TPropKind::Boolean:
      return property.GetOrd(component) != 0 ? "True" : "False";
    case TPropKind::String:
      return QuoteFormString(property.GetStr(component));
    case TPropKind::Enum: {
      const std::int64_t value = property.GetOrd(component);
      std::string member = property.OrdinalName(value);
      if (member.empty())
        throw EWriteError("cannot write " + Describe(component, property) + ": " +
                          std::to_string(value) + " is not one of its members");
      return member;
    }
    case TPropKind::Set: {
      const std::int64_t bits = property.GetOrd(component);
      std::string members;
      for (std::size_t i = 0; i < 8; ++i) {
        if ((bits & (std::int64_t{1} << i)) == 0) continue;
        if (i >= property.Names.size())
          throw EWriteError("cannot write " + Describe(component, property) + ": member " +
                            std::to_string(i) + " has no name");
        members += (members.empty() ? "" : ", ") + property.Names[i];
      }
      if ((bits & ~std::int64_t{0xFF}) != 0)
        throw EWriteError("cannot write " + Describe(component, property) +
                          ": it holds members beyond the eighth");
      return "[" + members + "]";
    }
    case TPropKind::Component: {
      const TComponent* target = property.GetRef(component);
      if (target == &root && !root.Name().empty()) return root.Name();
      if (target->Owner() != &root || target->Name().empty())
        throw EWriteError("cannot write " + Describe(component, property) +
                          ": it refers to a component that is not a named component of " +
                          (root.Name().empty() ? root.ClassName() : root.Name()));
      return target->Name();
    }
    case TPropKind::Event: {
      const TNotifyEvent event = property.GetEvent(component);
      std::string method =
          event.Data() == &root ? root.ClassType().MethodName(event.Code()) : std::string();
      if (method.empty())
        throw EWriteError("cannot write " + Describe(component, property) +
                          ": its handler is not a published method of " + root.ClassName());
      return method;
    }
  }
  return {};
}

void WriteObject(const TFilerAccess& access, std::string& out, TComponent& component,
                 const TComponent& root, int depth) {
  if (depth > kMaxFormNesting)
    throw EWriteError("components are nested deeper than " + std::to_string(kMaxFormNesting) +
                      " levels");
  const WritingMark writing(access, component);
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  out += indent + "object ";
  if (!component.Name().empty()) out += component.Name() + ": ";
  out += component.ClassName() + "\n";
  for (const TPropInfo* property : component.ClassType().AllProperties()) {
    if (!Writable(*property) || !property->IsStored(component)) continue;
    out +=
        indent + "  " + property->Name + " = " + PropertyValue(component, *property, root) + "\n";
  }
  for (TComponent* child : component.GetChildren(&root))
    WriteObject(access, out, *child, root, depth + 1);
  out += indent + "end\n";
}

}  // namespace

std::string QuoteFormString(const std::string& value) {
  if (value.empty()) return "''";
  std::string out;
  bool quoted = false;
  for (const char c : value) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) {
      if (quoted) out += '\'';
      quoted = false;
      out += "#" + std::to_string(code);
      continue;
    }
    if (!quoted) out += '\'';
    quoted = true;
    out += c;
    if (c == '\'') out += '\'';
  }
  if (quoted) out += '\'';
  return out;
}

std::string WriteComponentText(TComponent& root) {
  std::string out;
  WriteObject(TFilerAccess(), out, root, root, 0);
  return out;
}

}  // namespace chorvane
