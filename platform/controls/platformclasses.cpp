/*
 * Passes the class descriptions of twenty component classes, from TComponent to TRadioGroup, to
 * RegisterClass, one call each. The work happens when RegisterPlatformClasses is called, not
 * during static initialisation, and it covers just the classes in its list.
 */
#include "platform/controls/platformclasses.h"

#include "platform/controls/button.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/edit.h"
#include "platform/controls/form.h"
#include "platform/controls/groupbox.h"
#include "platform/controls/label.h"
#include "platform/controls/listbox.h"
#include "platform/controls/mainmenu.h"
#include "platform/controls/mediaplayer.h"
#include "platform/controls/memo.h"
#include "platform/controls/menuitem.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/radiogroup.h"
#include "platform/controls/statusbar.h"
#include "platform/controls/timer.h"
#include "platform/core/classinfo.h"

namespace chorvane {

void RegisterPlatformClasses() {
  // The braced list holds addresses because it cannot hold references; the dereference passes on
  // the very object that StaticClass returned. A new class needs both its header included above
  // and its entry here.
  for (const TClassInfo* info : {
           &TComponent::StaticClass(),      &TControl::StaticClass(),
           &TGraphicControl::StaticClass(), &TWinControl::StaticClass(),
           &TLabel::StaticClass(),          &TCheckBox::StaticClass(),
           &TButton::StaticClass(),         &TGroupBox::StaticClass(),
           &TForm::StaticClass(),           &TMediaPlayer::StaticClass(),
           &TTimer::StaticClass(),          &TMenuItem::StaticClass(),
           &TMenu::StaticClass(),           &TMainMenu::StaticClass(),
           &TPopupMenu::StaticClass(),      &TStatusBar::StaticClass(),
           &TListBox::StaticClass(),        &TEdit::StaticClass(),
           &TMemo::StaticClass(),           &TRadioGroup::StaticClass(),
       })
    RegisterClass(*info);
}

}  // namespace chorvane
