/*
 * Passes the class info of the platform's components to RegisterClass in a single call, in the
 * order listed.
 */
#include "platform/platformclasses.h"

#include "platform/button.h"
#include "platform/checkbox.h"
#include "platform/classinfo.h"
#include "platform/form.h"
#include "platform/groupbox.h"
#include "platform/label.h"
#include "platform/mediaplayer.h"
#include "platform/timer.h"

namespace chorvane {

void RegisterPlatformClasses() {
  // The list holds addresses because an initializer list cannot hold references; each is
  // dereferenced for the call. A further class is added as another line.
  for (const TClassInfo* info : {
           &TComponent::StaticClass(),
           &TControl::StaticClass(),
           &TGraphicControl::StaticClass(),
           &TWinControl::StaticClass(),
           &TLabel::StaticClass(),
           &TCheckBox::StaticClass(),
           &TButton::StaticClass(),
           &TGroupBox::StaticClass(),
           &TForm::StaticClass(),
           &TMediaPlayer::StaticClass(),
           &TTimer::StaticClass(),
       })
    RegisterClass(*info);
}

}  // namespace chorvane
