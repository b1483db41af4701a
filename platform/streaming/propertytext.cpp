/*
 * Turns one published property value into text. ValueText does the conversion for both public
 * callers and returns, beside the text, a reason when a form definition could not hold the value.
 * PropertyValueText raises that reason as EWriteError, while DisplayPropertyValue drops it and
 * keeps the text. References and events are judged against a root, which the writer passes in and
 * the display derives from the instance's owner.
 */
#include "platform/streaming/propertytext.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/classinfo.h"
#include "platform/core/component.h"

namespace chorvane {

namespace {

// The value's text, and why a form definition could not hold it; with a reason, the text is the
// stand-in that the display shows.
struct TValueText {
  std::string text;
  // Empty means the value can be written. Test this field and not text, which is also empty for an
  // unassigned event.
  std::string problem;
};

std::string NameOrClass(const TComponent& component) {
  return component.Name().empty() ? component.ClassName() : component.Name();
}

// How a person recognises a component that has no name relative to the root.
std::string ComponentLabel(const TComponent& component) {
  if (component.Name().empty()) return "(unnamed " + component.ClassName() + ")";
  const TComponent* owner = component.Owner();
  if (owner == nullptr || owner->Name().empty()) return component.Name();
  return owner->Name() + "." + component.Name();
}

std::string ObjectLabel(const TObject& object) {
  const auto* component = dynamic_cast<const TComponent*>(&object);
  return component != nullptr ? ComponentLabel(*component) : "(" + object.ClassName() + ")";
}

bool Readable(const TPropInfo& property) {
  // Asks for the getter alone, so a property without a setter can still be displayed.
  switch (property.Kind) {
    case TPropKind::Integer:
    case TPropKind::Boolean:
    case TPropKind::Enum:
    case TPropKind::Set:
      return static_cast<bool>(property.GetOrd);
    case TPropKind::String:
    case TPropKind::Binary:
      return static_cast<bool>(property.GetStr);
    case TPropKind::Component:
      return static_cast<bool>(property.GetRef);
    case TPropKind::Event:
      return static_cast<bool>(property.GetEvent);
    case TPropKind::Strings:
      return static_cast<bool>(property.GetList);
  }
  return false;
}

TValueText SetText(const TPropInfo& property, std::int64_t value) {
  // Unsigned, so that all 64 bits, the sign bit included, can be tested as members. With the names
  // a, b and c, the value 5 has bits 0 and 2 set and gives [a, c]; 0 gives [].
  const auto bits = static_cast<std::uint64_t>(value);
  TValueText result;
  std::string members;
  for (std::size_t i = 0; i < 64; ++i) {
    if ((bits & (std::uint64_t{1} << i)) == 0) continue;
    std::string member = i < property.Names.size() ? property.Names[i] : std::string();
    // Only the first problem is kept. Bits are visited in ascending order, so an unnamed member
    // among the first eight is reported ahead of a member beyond them.
    if (i >= 8 && result.problem.empty()) result.problem = "it holds members beyond the eighth";
    if (member.empty()) {
      if (result.problem.empty()) result.problem = "member " + std::to_string(i) + " has no name";
      member = std::to_string(i);
    }
    members += (members.empty() ? "" : ", ") + member;
  }
  result.text = "[" + members + "]";
  return result;
}

// The text starts as a lone parenthesis, so a size above 1 means an item is already there and a
// blank must separate the next. An empty list gives ().
TValueText ListText(const std::vector<std::string>& items) {
  std::string text = "(";
  for (const std::string& item : items)
    text += (text.size() > 1 ? " " : "") + QuoteFormString(item);
  return {text + ")", {}};
}

// Short data stays on the property's line; longer data starts a new line every 32 bytes.
TValueText BinaryText(const std::string& bytes) {
  constexpr std::size_t kBytesPerLine = 32;
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string text = "{";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // 32 bytes stay on one line. With 33, a break comes before byte 0 and before byte 32, leaving
    // the opening brace alone on the property's line.
    if (bytes.size() > kBytesPerLine && i % kBytesPerLine == 0) text += '\n';
    // Where char is signed, a byte of 0x80 or more would be negative and index outside the digit
    // table.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  return {text + "}", {}};
}

// root: what references and events are relative to; null when there is nothing to be relative to.
TValueText ValueText(TObject& instance, const TPropInfo& property, const TComponent* root) {
  // Checked ahead of the switch, so each case below can call its getter without a test of its own.
  if (!Readable(property)) return {"(error: it cannot be read)", "it cannot be read"};
  switch (property.Kind) {
    case TPropKind::Integer: {
      const std::int64_t value = property.GetOrd(instance);
      const std::string ident = property.OrdinalName(value);
      return {ident.empty() ? std::to_string(value) : ident, {}};
    }
    case TPropKind::Boolean:
      return {property.GetOrd(instance) != 0 ? "True" : "False", {}};
    case TPropKind::String:
      return {QuoteFormString(property.GetStr(instance)), {}};
    case TPropKind::Enum: {
      const std::int64_t value = property.GetOrd(instance);
      const std::string member = property.OrdinalName(value);
      if (!member.empty()) return {member, {}};
      return {std::to_string(value), std::to_string(value) + " is not one of its members"};
    }
    case TPropKind::Set:
      return SetText(property, property.GetOrd(instance));
    case TPropKind::Component: {
      const TComponent* target = property.GetRef(instance);
      if (target == nullptr) return {"nil", "it refers to no component"};
      // A definition refers by bare name, so the target needs a name and must be the root itself
      // or directly owned by it. A component owned by one of the root's children does not qualify.
      if (root != nullptr && !target->Name().empty() && (target == root || target->Owner() == root))
        return {target->Name(), {}};
      return {ComponentLabel(*target),
              "it refers to a component that is not a named component of " +
                  (root != nullptr ? NameOrClass(*root) : std::string("its root"))};
    }
    case TPropKind::Event: {
      const TNotifyEvent event = property.GetEvent(instance);
      if (!event.Assigned()) return {"", "it has no handler"};
      const std::string rootClass = root != nullptr ? root->ClassName() : "its root";
      const std::string problem = "its handler is not a published method of " + rootClass;
      // Looked up in the class of the object the handler belongs to, not in the root's class. A
      // published method of another object is therefore found and shown with its label, yet still
      // carries the problem.
      const std::string method = event.Data()->ClassType().MethodName(event.Code());
      if (method.empty())
        return {"(unpublished method of " + ObjectLabel(*event.Data()) + ")", problem};
      if (event.Data() == root) return {method, {}};
      return {ObjectLabel(*event.Data()) + "." + method, problem};
    }
    case TPropKind::Strings:
      return ListText(property.GetList(instance));
    case TPropKind::Binary:
      return BinaryText(property.GetStr(instance));
  }
  return {};
}

std::string Describe(const TObject& instance, const TPropInfo& property) {
  const auto* component = dynamic_cast<const TComponent*>(&instance);
  return "property " + property.Name + " of " +
         (component != nullptr ? NameOrClass(*component) : instance.ClassName());
}

}  // namespace

std::string PropertyValueText(TObject& instance, const TPropInfo& property,
                              const TComponent& root) {
  TValueText value = ValueText(instance, property, &root);
  if (!value.problem.empty())
    throw EWriteError("cannot write " + Describe(instance, property) + ": " + value.problem);
  return std::move(value.text);
}

std::string DisplayPropertyValue(TObject& instance, const TPropInfo& property) {
  // Covers the getters as well as the conversion, so an exception raised while a value is read
  // becomes display text.
  try {
    const auto* component = dynamic_cast<const TComponent*>(&instance);
    // A component without an owner serves as its own root. For an object that is no component the
    // root is null, and its references and handlers then show as labels.
    const TComponent* root =
        component == nullptr ? nullptr : (component->Owner() ? component->Owner() : component);
    // Pages of hex digits tell a person nothing; the size does.
    if (property.Kind == TPropKind::Binary && Readable(property))
      return "(" + std::to_string(property.GetStr(instance).size()) + " bytes)";
    return ValueText(instance, property, root).text;
  } catch (const std::exception& error) {
    return std::string("(error: ") + error.what() + ")";
  } catch (...) {
    return "(error: unknown)";
  }
}

std::string QuoteFormString(const std::string& value) {
  // The loop would produce nothing for an empty string, leaving the property without a value.
  if (value.empty()) return "''";
  std::string out;
  bool quoted = false;
  for (const char c : value) {
    // Unsigned, so bytes from 128 up, as in UTF-8 text, are not taken for control characters and
    // are copied inside the quotes.
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) {
      // Codes stand outside the quotes, so an open run is closed first. The characters a, line
      // feed, b become 'a'#10'b'.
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

}  // namespace chorvane
