/*
 * Answers questions about classes at run time: what they inherit, publish and are called, and
 * which property values need writing. Each TClassInfo points to its parent's, and lookups climb
 * that chain from the class itself to the root. A separate registry, guarded by a mutex, maps
 * upper-case names to these descriptions; it holds plain pointers, so a registered description
 * must stay alive as long as lookups can reach it.
 */
#include "platform/core/classinfo.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/core/asciistrings.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/core/persistent.h"

namespace chorvane {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, const TClassInfo*> classes;  // keyed by upper-case name
};

Registry& TheRegistry() {
  // Built on first use, so classes can be registered during static initialisation whatever the
  // order of the source files.
  static Registry registry;
  return registry;
}

}  // namespace

bool TPropInfo::IsStored(TObject& instance) const {
  if (NeverStored) return false;
  // A Stored rule replaces the checks by kind entirely, Default included.
  if (Stored) return Stored(instance);
  switch (Kind) {
    case TPropKind::Integer:
    case TPropKind::Boolean:
    case TPropKind::Enum:
    case TPropKind::Set:
      // Without a Default the value is always written. With TTimer's Interval, whose Default is
      // 1000, 1000 is left out and 500 is written; the Default therefore has to match what a new
      // instance starts with.
      return !Default || GetOrd(instance) != *Default;
    case TPropKind::String:
    case TPropKind::Binary:
      return !GetStr(instance).empty();
    case TPropKind::Component:
      return GetRef(instance) != nullptr;
    case TPropKind::Event:
      return GetEvent(instance).Assigned();
    case TPropKind::Strings:
      return !GetList(instance).empty();
  }
  return true;
}

std::string TPropInfo::OrdinalName(std::int64_t value) const {
  // An ordinal outside Names falls through to Idents, and gives an empty string if nothing matches
  // there either.
  if (Kind == TPropKind::Enum && value >= 0 && value < static_cast<std::int64_t>(Names.size()))
    return Names[static_cast<std::size_t>(value)];
  for (const TIdentValue& ident : Idents)
    if (ident.Value == value) return ident.Name;
  return {};
}

TClassInfo::TClassInfo(std::string name, const TClassInfo* parent, Factory factory,
                       std::vector<TPropInfo> properties, std::vector<TMethodInfo> methods)
    : name_(std::move(name)),
      parent_(parent),
      factory_(factory),
      properties_(std::move(properties)),
      methods_(std::move(methods)) {}

bool TClassInfo::InheritsFrom(const TClassInfo& ancestor) const {
  for (const TClassInfo* info = this; info != nullptr; info = info->parent_)
    if (info == &ancestor) return true;
  return false;
}

std::vector<const TPropInfo*> TClassInfo::AllProperties() const {
  std::vector<const TPropInfo*> result =
      parent_ ? parent_->AllProperties() : std::vector<const TPropInfo*>{};
  // The pointers lead into properties_ of each class, so they hold as long as the class
  // descriptions do.
  for (const TPropInfo& prop : properties_) result.push_back(&prop);
  return result;
}

const TPropInfo* TClassInfo::FindProperty(const std::string& name) const {
  // The search starts at the most derived class, so a property published again there hides the
  // parent's, although AllProperties lists both.
  for (const TClassInfo* info = this; info != nullptr; info = info->parent_)
    for (const TPropInfo& prop : info->properties_)
      if (SameText(prop.Name, name)) return &prop;
  return nullptr;
}

TNotifyEvent::Method TClassInfo::FindMethod(const std::string& name) const {
  for (const TClassInfo* info = this; info != nullptr; info = info->parent_)
    for (const TMethodInfo& method : info->methods_)
      if (SameText(method.Name, name)) return method.Code;
  return nullptr;
}

std::string TClassInfo::MethodName(TNotifyEvent::Method code) const {
  for (const TClassInfo* info = this; info != nullptr; info = info->parent_)
    for (const TMethodInfo& method : info->methods_)
      if (method.Code == code) return method.Name;
  return {};
}

void RegisterClass(const TClassInfo& info) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Registering a second class under the same name, in whatever letter case, replaces the first.
  registry.classes[UpperCase(info.Name())] = &info;
}

const TClassInfo* FindClass(const std::string& name) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.classes.find(UpperCase(name));
  return found == registry.classes.end() ? nullptr : found->second;
}

const TClassInfo& GetClass(const std::string& name) {
  if (const TClassInfo* info = FindClass(name)) return *info;
  throw EClassNotFound("Class " + name + " not found");
}

const TClassInfo& TObject::StaticClass() {
  // No factory is given, so NewInstance returns null and the class cannot be created by name.
  static const TClassInfo info("TObject", nullptr);
  return info;
}

std::string TObject::ClassName() const {
  return ClassType().Name();
}

bool TObject::InheritsFrom(const TClassInfo& ancestor) const {
  return ClassType().InheritsFrom(ancestor);
}

const TClassInfo& TPersistent::StaticClass() {
  static const TClassInfo info("TPersistent", &TObject::StaticClass());
  return info;
}

}  // namespace chorvane
