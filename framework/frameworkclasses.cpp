/*
 * Hands the class descriptions of the framework's components to the class registry, listing each
 * base from this framework ahead of the classes derived from it.
 */
#include "framework/frameworkclasses.h"

#include "framework/tpaction.h"
#include "framework/tpstatus.h"
#include "framework/updateok.h"
#include "platform/core/classinfo.h"

namespace chorvane {

void RegisterFrameworkClasses() {
  for (const TClassInfo* info : {
           &TComponentExtended::StaticClass(),
           &TtpUpdate::StaticClass(),
           &TTpComponent::StaticClass(),
           &TtpAction::StaticClass(),
           &TtpStatusBar::StaticClass(),
       })
    RegisterClass(*info);
}

}  // namespace chorvane
