#pragma once
// What the one-line and the several-line text box share: their text, whether a user may change
// it, and OnChange, which runs on every change of the text, whether a user typed it or a program
// set it, and only then.
#include <string>

#include "platform/controls/wincontrol.h"
#include "platform/core/notifyevent.h"

namespace chorvane {

class TCustomEdit : public TWinControl {
  CHORVANE_CLASS()

 public:
  std::string Text() const { return text_; }
  // A different text raises OnChange once; the same text raises nothing. While its own properties
  // are being read, no change is raised.
  virtual void SetText(const std::string& text) = 0;

  // A read-only text can be selected and copied, not changed by a user; a program still can.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);

  TNotifyEvent OnChange() const { return onChange_; }
  void SetOnChange(const TNotifyEvent& handler) { onChange_ = handler; }

 protected:
  // Raises OnChange.
  virtual void Change();
  // The text the widget holds now, from whichever side it changed: stored, and a change raised
  // when it differs from the text before.
  void TextChanged(const std::string& text);
  // Gives the widget, when there is one, the current ReadOnly.
  virtual void ApplyReadOnly() = 0;

 private:
  std::string text_;
  bool readOnly_ = false;
  TNotifyEvent onChange_;
};

}  // namespace chorvane
