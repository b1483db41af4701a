/*
 * Wraps member pointers in lambdas that take a plain TObject, so that one table can hold
 * properties of differing types. Each lambda casts the object down to T without a check, so an
 * entry may only be used on objects of the class it was built for. Integers, booleans, enums and
 * sets travel as one std::int64_t, while texts, lists, references and events have accessors of
 * their own. NotStored and StoredWhen take a finished entry and return it changed, so they wrap a
 * builder call.
 */
#pragma once
// Builders for property tables: each turns a class's getter/setter pair into a TPropInfo.
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/byteset.h"
#include "platform/core/classinfo.h"

namespace chorvane::published {

// A getter may be const or not: reading some properties does work (runs an update, executes).
template <class G, class T, class V>
concept Getter = std::same_as<G, V (T::*)() const> || std::same_as<G, V (T::*)()>;

// T and V come from the setter, and the getter must match both exactly: one declared in a base
// class of T, or returning another type, does not compile.
template <class T, class V, Getter<T, V> G>
TPropInfo Integer(std::string name, G get, void (T::*set)(V),
                  std::optional<std::int64_t> def = std::nullopt,
                  std::vector<TIdentValue> idents = {}) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Integer;
  p.Idents = std::move(idents);
  p.GetOrd = [get](TObject& o) { return static_cast<std::int64_t>((static_cast<T&>(o).*get)()); };
  // The cast to V checks no range: for a std::uint8_t setter, 300 arrives as 44.
  p.SetOrd = [set](TObject& o, std::int64_t v) { (static_cast<T&>(o).*set)(static_cast<V>(v)); };
  p.Default = def;
  return p;
}

template <class T, Getter<T, bool> G>
TPropInfo Boolean(std::string name, G get, void (T::*set)(bool),
                  std::optional<bool> def = std::nullopt) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Boolean;
  p.GetOrd = [get](TObject& o) -> std::int64_t { return (static_cast<T&>(o).*get)(); };
  // Any nonzero number counts as true, so 2 sets the property just as 1 does.
  p.SetOrd = [set](TObject& o, std::int64_t v) { (static_cast<T&>(o).*set)(v != 0); };
  if (def) p.Default = *def ? 1 : 0;
  return p;
}

template <class T, Getter<T, std::string> G>
TPropInfo String(std::string name, G get, void (T::*set)(const std::string&)) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::String;
  p.GetStr = [get](TObject& o) { return (static_cast<T&>(o).*get)(); };
  p.SetStr = [set](TObject& o, const std::string& v) { (static_cast<T&>(o).*set)(v); };
  return p;
}

// A text that can only be read, never stored.
inline TPropInfo ReadOnlyString(std::string name, std::function<std::string(TObject&)> get) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::String;
  p.GetStr = std::move(get);
  // No setter is assigned above, so a stored value could not be read back through this entry.
  p.NeverStored = true;
  return p;
}

// Bytes held in a std::string, such as an image's file contents.
template <class T, Getter<T, std::string> G>
TPropInfo Binary(std::string name, G get, void (T::*set)(const std::string&)) {
  // Only Kind differs from a text entry: the bytes pass through GetStr and SetStr, and std::string
  // keeps embedded zeros.
  TPropInfo p = String(std::move(name), get, set);
  p.Kind = TPropKind::Binary;
  return p;
}

template <class T, Getter<T, std::vector<std::string>> G>
TPropInfo Strings(std::string name, G get, void (T::*set)(const std::vector<std::string>&)) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Strings;
  p.GetList = [get](TObject& o) { return (static_cast<T&>(o).*get)(); };
  p.SetList = [set](TObject& o, const std::vector<std::string>& v) {
    (static_cast<T&>(o).*set)(v);
  };
  return p;
}

// Enum and Set take E from the setter alone, so a default may be a plain member or set value.
template <class T, class E, Getter<T, E> G>
TPropInfo Enum(std::string name, std::vector<std::string> names, G get, void (T::*set)(E),
               std::type_identity_t<std::optional<E>> def = std::nullopt) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Enum;
  p.Names = std::move(names);
  p.GetOrd = [get](TObject& o) { return static_cast<std::int64_t>((static_cast<T&>(o).*get)()); };
  // The number is not checked against names, so one without a member still reaches the setter.
  p.SetOrd = [set](TObject& o, std::int64_t v) { (static_cast<T&>(o).*set)(static_cast<E>(v)); };
  if (def) p.Default = static_cast<std::int64_t>(*def);
  return p;
}

template <class T, class E, Getter<T, TByteSet<E>> G>
TPropInfo Set(std::string name, std::vector<std::string> names, G get, void (T::*set)(TByteSet<E>),
              std::type_identity_t<std::optional<TByteSet<E>>> def = std::nullopt) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Set;
  p.Names = std::move(names);
  p.GetOrd = [get](TObject& o) -> std::int64_t { return (static_cast<T&>(o).*get)().Byte(); };
  // A set travels as one byte: higher bits are dropped, so 0x103 reaches FromByte as 0x03.
  p.SetOrd = [set](TObject& o, std::int64_t v) {
    (static_cast<T&>(o).*set)(TByteSet<E>::FromByte(static_cast<std::uint8_t>(v)));
  };
  if (def) p.Default = def->Byte();
  return p;
}

template <class T, class C, Getter<T, C*> G>
TPropInfo Reference(std::string name, G get, void (T::*set)(C*)) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Component;
  p.RefClass = &C::StaticClass();
  p.GetRef = [get](TObject& o) -> TComponent* { return (static_cast<T&>(o).*get)(); };
  // For a component that is not a C, dynamic_cast gives null, so the setter receives null rather
  // than a mistyped pointer.
  p.SetRef = [set](TObject& o, TComponent* v) { (static_cast<T&>(o).*set)(dynamic_cast<C*>(v)); };
  return p;
}

template <class T, Getter<T, TNotifyEvent> G>
TPropInfo Event(std::string name, G get, void (T::*set)(const TNotifyEvent&)) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Event;
  p.GetEvent = [get](TObject& o) { return (static_cast<T&>(o).*get)(); };
  p.SetEvent = [set](TObject& o, const TNotifyEvent& v) { (static_cast<T&>(o).*set)(v); };
  return p;
}

// A published method, bindable by name from a form definition.
template <class T>
TMethodInfo Method(std::string name, void (T::*code)(TObject* sender)) {
  // The cast lets a T method be called through a TObject pointer; the object it is called on must
  // really be a T.
  return TMethodInfo{std::move(name), static_cast<TNotifyEvent::Method>(code)};
}

// Modifiers.
inline TPropInfo NotStored(TPropInfo p) {
  p.NeverStored = true;
  return p;
}
inline TPropInfo StoredWhen(TPropInfo p, std::function<bool(TObject&)> rule) {
  // The rule receives a plain TObject and must cast it to the property's class itself.
  p.Stored = std::move(rule);
  return p;
}

}  // namespace chorvane::published
