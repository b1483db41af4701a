#include "platform/streaming/formdefinitions.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/core/asciistrings.h"

namespace chorvane {

namespace {

struct Definitions {
  std::mutex mutex;
  std::map<std::string, std::string> byClass;  // keyed by upper-case class name
};

// Built on first use, so definitions may be registered from static initialisers.
Definitions& TheDefinitions() {
  static Definitions definitions;
  return definitions;
}

}  // namespace

void RegisterFormDefinition(const std::string& className, std::string text) {
  Definitions& definitions = TheDefinitions();
  std::lock_guard lock(definitions.mutex);
  definitions.byClass[UpperCase(className)] = std::move(text);
}

const std::string* FindFormDefinition(const std::string& className) {
  Definitions& definitions = TheDefinitions();
  std::lock_guard lock(definitions.mutex);
  const auto found = definitions.byClass.find(UpperCase(className));
  return found == definitions.byClass.end() ? nullptr : &found->second;
}

}  // namespace chorvane
