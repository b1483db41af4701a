#pragma once
// A one-line text box. Its OnChange runs on every change of its text, whether a user typed it or
// a program set it, and only then.
#include <string>

#include "platform/controls/wincontrol.h"

class QLineEdit;

namespace chorvane {

class TEdit : public TWinControl {
  CHORVANE_CLASS()

 public:
  TEdit();

  std::string Text() const { return text_; }
  // A different text raises OnChange once; the same text raises nothing. While its own properties
  // are being read, no change is raised. A text longer than MaxLength is cut to it.
  void SetText(const std::string& text);

  // The most characters a user may type or a program may set; 0 for the toolkit's own limit.
  // A shorter limit cuts the text that is there already.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int maxLength);  // raises Exception below 0

  // A read-only text can be selected and copied, not changed by a user; a program still can.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);

  TNotifyEvent OnChange() const { return onChange_; }
  void SetOnChange(const TNotifyEvent& handler) { onChange_ = handler; }

 protected:
  QWidget* CreateWidget() override;
  // Raises OnChange.
  virtual void Change();

 private:
  QLineEdit* LineEdit() const;
  void TextChanged(const std::string& text);

  std::string text_;
  int maxLength_ = 0;
  bool readOnly_ = false;
  TNotifyEvent onChange_;
};

}  // namespace chorvane
