#pragma once
// Class information: the name, the parent, a factory, the published properties and the published
// methods of a class. The form reader, the form writer and any properties viewer all work from
// this one description.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/notifyevent.h"
#include "platform/core/object.h"

namespace chorvane {

class TComponent;
class TPersistent;

enum class TPropKind {
  Integer,    // a signed number; may also be written as one of Idents (colours, cursors)
  Boolean,    // False or True
  String,     // quoted text
  Enum,       // one member name of Names
  Set,        // a list of member names of Names, held as a byte
  Component,  // the name of another component, resolved after the whole form is read
  Event,      // the name of a published method of the form
  Strings,    // a list of texts: ('a' 'b')
  Binary,     // bytes (an image, say), written as hex digits in braces: {89504E47}
};

struct TIdentValue {
  std::string Name;
  std::int64_t Value;
};

// One published property: a reader/writer pair, a default and a stored rule.
struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  std::vector<std::string> Names;        // Enum and Set members, by ordinal
  std::vector<TIdentValue> Idents;       // optional names for Integer values
  const TClassInfo* RefClass = nullptr;  // Component: the class a referenced component must be

  // Integer, Boolean (0/1), Enum (ordinal) and Set (byte) values travel as ordinals. Getters take
  // the instance as changeable: reading a property may do work (run an update, execute).
  std::function<std::int64_t(TObject&)> GetOrd;
  std::function<void(TObject&, std::int64_t)> SetOrd;
  std::function<std::string(TObject&)> GetStr;  // String; Binary: the bytes
  std::function<void(TObject&, const std::string&)> SetStr;
  std::function<TComponent*(TObject&)> GetRef;
  std::function<void(TObject&, TComponent*)> SetRef;
  std::function<TNotifyEvent(TObject&)> GetEvent;
  std::function<void(TObject&, const TNotifyEvent&)> SetEvent;
  std::function<std::vector<std::string>(TObject&)> GetList;
  std::function<void(TObject&, const std::vector<std::string>&)> SetList;

  // Ordinal properties equal to Default are not written. Strings, bytes and lists are not written
  // when empty, references and events when unassigned, unless Stored says otherwise.
  std::optional<std::int64_t> Default;
  std::function<bool(TObject&)> Stored;  // empty: the default rule above
  bool NeverStored = false;              // run-time only properties

  bool IsStored(TObject& instance) const;
  std::string OrdinalName(std::int64_t value) const;  // Enum member or Integer ident, if any
};

struct TMethodInfo {
  std::string Name;
  TNotifyEvent::Method Code;
};

class TClassInfo {
 public:
  using Factory = TComponent* (*)();

  TClassInfo(std::string name, const TClassInfo* parent, Factory factory = nullptr,
             std::vector<TPropInfo> properties = {}, std::vector<TMethodInfo> methods = {});

  const std::string& Name() const { return name_; }
  const TClassInfo* Parent() const { return parent_; }
  // Makes an instance whose second construction phase has not run yet; null for abstract classes.
  Factory NewInstance() const { return factory_; }
  bool InheritsFrom(const TClassInfo& ancestor) const;

  // Published properties of the parents first, then this class's own, each in declaration order.
  std::vector<const TPropInfo*> AllProperties() const;
  const TPropInfo* FindProperty(const std::string& name) const;    // case-insensitive
  TNotifyEvent::Method FindMethod(const std::string& name) const;  // case-insensitive
  std::string MethodName(TNotifyEvent::Method code) const;         // empty when not published

 private:
  std::string name_;
  const TClassInfo* parent_;
  Factory factory_;
  std::vector<TPropInfo> properties_;
  std::vector<TMethodInfo> methods_;
};

template <class T>
TComponent* MakeInstance() {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "Free releases unaligned memory");
  return new T();
}

// The class registry: creation by class name.
void RegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(const std::string& name);  // case-insensitive; null when unknown
const TClassInfo& GetClass(const std::string& name);   // raises EClassNotFound when unknown

}  // namespace chorvane
