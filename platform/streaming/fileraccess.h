#pragma once
// The form reader's and writer's way in to what a component keeps from its other callers: the
// switches that mark it as being read or written, and its load completion. Only the reader's and
// the writer's entry points can make one; they hand it on to their helpers.
#include <string>

#include "platform/core/component.h"

namespace chorvane {

class TFilerAccess {
 public:
  void BeginReading(TComponent& component) const { component.BeginReading(); }
  void EndReading(TComponent& component) const { component.EndReading(); }
  void Loaded(TComponent& component) const { component.Loaded(); }
  void SetWriting(TComponent& component, bool writing) const { component.SetWriting(writing); }

 private:
  TFilerAccess() = default;

  friend void ReadRootComponent(const std::string& text, TComponent* root);
  friend TComponent* ReadComponentFromText(const std::string& text, TComponent* owner);
  friend std::string WriteComponentText(TComponent& root);
};

}  // namespace chorvane
