#pragma once
// The root of the framework's components: it owns an extensions object (xtension.h), opens a
// properties viewer and help for itself, and works out the name it would take after its class.
#include <memory>
#include <string>

#include "framework/xtension.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"

namespace chorvane {

class TComponentExtended : public TComponent {
  CHORVANE_CLASS()

 public:
  TComponentExtended();
  ~TComponentExtended() override;

  void Construct(TComponent* owner) override;

  // Receives an Exception raised while the properties viewer was shown; the base drops it.
  virtual void HandleException(const Exception& error);
  // The form class that Edit shows; the base gives the properties viewer, null shows nothing.
  virtual const TClassInfo* PropertyFormClass() const;
  // Shows PropertyFormClass modally for this component.
  virtual void Edit();
  // Asks the application's help for the topic "<class name> Class"; nothing without a help file.
  virtual void ShowHelp();
  // Shows the properties viewer for this component, its caption naming the component.
  void ShowProperties();

  // The name the component would take after its class ("IniFileLink", then "IniFileLink2" and so
  // on), worked out at creation with an owner that was not loading; empty otherwise. The
  // component keeps the name it has.
  const std::string& DefaultNameCandidate() const { return defaultNameCandidate_; }

 protected:
  // The destruction trace names the owner, which is gone by the time the destructor runs.
  void BeforeDestruction() override;

  const std::unique_ptr<TComponentExtensions> Extensions;

 private:
  std::string WorkOutDefaultNameCandidate() const;

  std::string defaultNameCandidate_;
};

}  // namespace chorvane
